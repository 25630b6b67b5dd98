#include "editor/bitmap/Bitmap.h"

MemBitmap::MemBitmap(int w, int h) {
  if (w <= 0 || h <= 0) return;
  storage.assign(static_cast<size_t>(PaddedSpan(w)) * static_cast<size_t>(h) * 4, 0);
  pixels = storage.data();
  width = w;
  height = h;
  span = PaddedSpan(w);
}
