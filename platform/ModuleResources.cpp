/*
 * Looks up a resource by numeric ID and type name and hands back a pointer and size into memory
 * the module already holds, so nothing is copied or freed. Windows asks the resource API; other
 * builds walk a linked list that AddEmbeddedResources must have filled first.
 */
#include "platform/ModuleResources.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>

void* ThisModuleHandle() {
  HMODULE module = nullptr;
  // The unchanged-refcount flag takes no reference, so no FreeLibrary has to balance this call.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ThisModuleHandle), &module))
    return nullptr;
  return module;
}

bool FindModuleResource(void* moduleInstance, int resourceId, const char* typeName, ModuleResource& out) {
  if (!typeName) return false;
  wchar_t type[32] = {};
  // Stops after 31 characters, leaving the zero-filled last element as terminator; the unsigned
  // char step keeps bytes above 127 from sign-extending.
  for (size_t i = 0; i + 1 < sizeof type / sizeof type[0] && typeName[i]; ++i)
    type[i] = static_cast<wchar_t>(static_cast<unsigned char>(typeName[i]));
  HMODULE module = static_cast<HMODULE>(moduleInstance);
  const LPCWSTR name = MAKEINTRESOURCEW(static_cast<WORD>(resourceId & 0xFFFF));
  // US English wins; otherwise FindResourceW chooses the language. The two calls take type and
  // name in opposite order.
  HRSRC found = FindResourceExW(module, type, name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!found) found = FindResourceW(module, name, type);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return false;
  const DWORD size = SizeofResource(module, found);
  const void* bytes = LockResource(loaded);
  if (!bytes) return false;
  out.data = static_cast<const uint8_t*>(bytes);
  out.size = size;
  return true;
}

#else

namespace {
// Constant-initialized, so it is empty before any table's initializer runs.
EmbeddedResourceTable* tables = nullptr;
}  // namespace

void* ThisModuleHandle() { return nullptr; }

void AddEmbeddedResources(EmbeddedResourceTable& table) {
  // Pushes at the head, so on a duplicate ID and type the table added last wins.
  table.next = tables;
  tables = &table;
}

bool FindModuleResource(void*, int resourceId, const char* typeName, ModuleResource& out) {
  if (!typeName) return false;
  const int id = resourceId & 0xFFFF;
  for (const EmbeddedResourceTable* t = tables; t; t = t->next) {
    for (size_t i = 0; i < t->count; ++i) {
      const EmbeddedResource& r = t->resources[i];
      if (r.id == id && std::strcmp(r.typeName, typeName) == 0) {
        out.data = r.data;
        out.size = r.size;
        return true;
      }
    }
  }
  return false;
}

#endif
