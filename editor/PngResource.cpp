/*
 * Checks name, resource and size in turn, cheapest first, and decodes only when all of them pass.
 */
#include "editor/PngResource.h"

#include <cctype>
#include <cstring>

#include "editor/bitmap/PngLoader.h"
#include "platform/ModuleResources.h"

bool HasPngExtension(const char* name) {
  if (!name) return false;
  const size_t n = std::strlen(name);
  // The length test must come first, or n - 4 would wrap around; ".png" alone passes.
  if (n < 4 || name[n - 4] != '.') return false;
  const char* ext = name + n - 3;
  // tolower is undefined for negative values, which a plain char above 127 can have.
  return std::tolower(static_cast<unsigned char>(ext[0])) == 'p' &&
         std::tolower(static_cast<unsigned char>(ext[1])) == 'n' &&
         std::tolower(static_cast<unsigned char>(ext[2])) == 'g';
}

std::unique_ptr<MemBitmap> LoadPngFromModule(void* moduleInstance, int resourceId, const char* name) {
  if (!HasPngExtension(name)) return nullptr;
  ModuleResource resource;
  if (!FindModuleResource(moduleInstance, resourceId, "PNG", resource)) return nullptr;
  if (resource.size < 8) return nullptr;
  return LoadPngFromMemory(resource.data, resource.size);
}
