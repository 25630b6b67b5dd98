/*
 * Creates the pixel memory and, on Windows, the device context that goes with it, and releases
 * both in the order GDI needs.
 */
#include "editor/bitmap/SysBitmap.h"

#ifdef _WIN32

SysBitmap::SysBitmap(int w, int h) {
  if (w <= 0 || h <= 0) return;
  const int paddedSpan = PaddedSpan(w);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // The padded width makes GDI's rows match Span(): for w = 43 the section is 44 wide, while
  // Width() stays 43.
  info.bmiHeader.biWidth = paddedSpan;
  info.bmiHeader.biHeight = -h;  // negative: rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dc = CreateCompatibleDC(nullptr);
  if (!dc) return;
  void* bits = nullptr;
  dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) {
    if (dib) DeleteObject(dib);
    dib = nullptr;
    DeleteDC(dc);
    dc = nullptr;
    return;
  }
  previous = SelectObject(dc, dib);
  Adopt(static_cast<uint8_t*>(bits), w, h);
}

SysBitmap::~SysBitmap() {
  if (dc) {
    // A bitmap still selected into a device context cannot be deleted, so the earlier one goes
    // back first.
    if (previous) SelectObject(dc, previous);
    DeleteDC(dc);
  }
  if (dib) DeleteObject(dib);
}

#else

SysBitmap::SysBitmap(int w, int h) { AllocateIn(storage, w, h); }

SysBitmap::~SysBitmap() = default;

#endif
