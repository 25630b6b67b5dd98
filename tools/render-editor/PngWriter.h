// Writes a bitmap of the kit (BGRA rows) as an 8-bit RGB or RGBA PNG file.
#pragma once

#include "editor/bitmap/Bitmap.h"

// False when the file cannot be written; a half-written file is removed.
bool WritePngFile(const Bitmap& bitmap, const char* path, bool withAlpha, int scale);
