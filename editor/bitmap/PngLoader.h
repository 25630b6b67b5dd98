// The bitmap kit's PNG-from-memory loader over libpng. Every PNG colour type
// and depth ends up as 8-bit BGRA in a new MemBitmap; anything wrong (short
// data, bad signature, corrupt data) answers nullptr without reporting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "editor/bitmap/Bitmap.h"

std::unique_ptr<MemBitmap> LoadPngFromMemory(const uint8_t* data, size_t size);
