// Finds a resource of the plug-in module by numeric ID and string type name.
// In Windows builds it reads the module's own resources (never the host's) with
// FindResource / LoadResource / LockResource / SizeofResource. Elsewhere the
// same bytes are compiled in as tables that a build step generates from a
// product's picture files (platform/EmbedResources.cmake); each table adds
// itself when the module loads, so a module holds only what it links.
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
// One compiled-in resource.
struct EmbeddedResource {
  int id;
  const char* typeName;
  const uint8_t* data;
  size_t size;
};

// A generated table, one per product's pictures; a program that draws two
// products' editors links both (a picture both name is the same file).
struct EmbeddedResourceTable {
  const EmbeddedResource* resources;
  size_t count;
  EmbeddedResourceTable* next;
};

// [load time] Adds a table to those FindModuleResource searches; the generated
// source calls it from a static initializer, before any lookup can run. The
// table must outlive the module.
void AddEmbeddedResources(EmbeddedResourceTable& table);
#endif
