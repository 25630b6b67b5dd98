// The editor's off-screen bitmap. In Windows builds a 32 bpp top-down DIB
// section selected into its own memory device context, so the window can copy
// it to the screen with a device-context blit; elsewhere plain memory behind
// the same interface.
#pragma once

#include "editor/bitmap/Bitmap.h"

#ifdef _WIN32
#include <windows.h>
#endif

class SysBitmap : public Bitmap {
public:
  // A failed DIB creation leaves a 0 x 0 bitmap that every blit skips.
  SysBitmap(int w, int h);
  ~SysBitmap() override;

#ifdef _WIN32
  HDC DeviceContext() const { return dc; }

private:
  HDC dc = nullptr;
  HBITMAP dib = nullptr;
  HGDIOBJ previous = nullptr;
#else
private:
  std::vector<uint8_t> storage;
#endif
};
