// The steps of loading a PNG resource of the plug-in module, shared by every
// platform's graphics context: the name must end in ".png" (any case), the
// resource of type "PNG" must exist and hold at least 8 bytes, and the bytes
// go through the kit's PNG loader. Any failure answers nullptr.
#pragma once

#include <memory>

#include "editor/bitmap/Bitmap.h"

// [main thread]
std::unique_ptr<MemBitmap> LoadPngFromModule(void* moduleInstance, int resourceId, const char* name);

// Whether name ends in "." and "png" in any mix of case.
bool HasPngExtension(const char* name);
