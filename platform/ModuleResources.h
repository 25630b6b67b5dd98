// Finds a resource of the plug-in module by numeric ID and string type name.
// In Windows builds it reads the module's own resources (never the host's) with
// FindResource / LoadResource / LockResource / SizeofResource. Elsewhere the
// same bytes are compiled into the module as a table that a build step
// generates from the picture files, looked up the same way.
#pragma once

#include <cstddef>
#include <cstdint>

// [any thread] The handle of the module this code is linked into (the plug-in
// module, never the host): on Windows found from the address of this function,
// the same handle the module's load notification gives; elsewhere none, as the
// compiled-in resources need no handle.
void* ThisModuleHandle();

struct ModuleResource {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// [any thread] The bytes stay valid while the module is loaded. resourceId is
// taken by its low 16 bits. moduleInstance is the module's instance handle
// (ignored where the resources are compiled in). False when there is none.
bool FindModuleResource(void* moduleInstance, int resourceId, const char* typeName, ModuleResource& out);

#ifndef _WIN32
// One compiled-in resource; the generated source defines the table.
struct EmbeddedResource {
  int id;
  const char* typeName;
  const uint8_t* data;
  size_t size;
};
extern const EmbeddedResource kEmbeddedResources[];
extern const size_t kEmbeddedResourceCount;
#endif
