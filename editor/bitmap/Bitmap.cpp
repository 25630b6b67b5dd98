/*
 * Sets pointer, size and padded row length together; pixels points into storage, so that vector
 * must not be resized afterwards.
 */
#include "editor/bitmap/Bitmap.h"

void Bitmap::Adopt(uint8_t* p, int w, int h) {
  pixels = p;
  width = w;
  height = h;
  span = PaddedSpan(w);
}

void Bitmap::AllocateIn(std::vector<uint8_t>& storage, int w, int h) {
  if (w <= 0 || h <= 0) return;
  storage.assign(static_cast<size_t>(PaddedSpan(w)) * static_cast<size_t>(h) * 4, 0);
  Adopt(storage.data(), w, h);
}

MemBitmap::MemBitmap(int w, int h) { AllocateIn(storage, w, h); }
