// What the module's editor must look like on screen, for the tests that read
// a real window back (Win32 under Wine, X11 under Xvfb): the background, then
// each knob's frame composited with the alpha rule at full weight, written out
// here independently of the editor's blitter, from the PNG resources the
// module carries. Plus the pixel comparison and a PNG writer for screenshots.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "editor/bitmap/Bitmap.h"
#include "editor/bitmap/PngLoader.h"
#include "platform/ModuleResources.h"

namespace EditorImage {

constexpr int kWidth = 369;
constexpr int kHeight = 100;
constexpr int kKnobs = 5;
constexpr int kKnobSize = 43;
constexpr int kFrames = 43;
constexpr int kKnobTop = 31;
inline int KnobLeft(int k) { return 25 + 69 * k; }
inline int KnobCentreX(int k) { return KnobLeft(k) + kKnobSize / 2; }
inline int KnobCentreY() { return kKnobTop + kKnobSize / 2; }

struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB
};

class ReferenceRender {
public:
  // moduleHandle: the loaded module's handle on Windows; ignored where the
  // pictures are compiled in (the same bytes the module carries).
  bool Load(void* moduleHandle) {
    background = Decode(moduleHandle, 101);
    strip = Decode(moduleHandle, 102);
    return background && strip && background->Width() == kWidth && background->Height() == kHeight &&
           strip->Width() == kKnobSize && strip->Height() == kKnobSize * kFrames;
  }

  static int FrameOf(double value) {
    int i = static_cast<int>((kFrames - 1) * value + 0.5) + 1;
    return std::min(kFrames, std::max(1, i));
  }

  Pixels Render(const std::vector<double>& values) const {
    Pixels out;
    out.width = kWidth;
    out.height = kHeight;
    out.rgb.resize(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* s = background->PixelAt(x, y);
        int bgr[3] = {s[0], s[1], s[2]};
        for (int k = 0; k < kKnobs; ++k) {
          const int kx = x - KnobLeft(k), ky = y - kKnobTop;
          if (kx < 0 || kx >= kKnobSize || ky < 0 || ky >= kKnobSize) continue;
          const uint8_t* f = strip->PixelAt(kx, kKnobSize * (FrameOf(values[k]) - 1) + ky);
          const int a = f[3];
          for (int c = 0; c < 3 && a > 0; ++c) {
            if (a == 255) {
              bgr[c] = f[c];
            } else {
              const int delta = (bgr[c] - f[c]) * (255 - a);
              bgr[c] = f[c] + (delta >= 0 ? delta / 256 : -(-delta / 256));
            }
          }
        }
        out.rgb[static_cast<size_t>(y * kWidth + x)] = (static_cast<uint32_t>(bgr[2]) << 16) |
                                                       (static_cast<uint32_t>(bgr[1]) << 8) |
                                                       static_cast<uint32_t>(bgr[0]);
      }
    }
    return out;
  }

private:
  static std::unique_ptr<MemBitmap> Decode(void* moduleHandle, int id) {
    ModuleResource resource;
    if (!FindModuleResource(moduleHandle, id, "PNG", resource)) return nullptr;
    return LoadPngFromMemory(resource.data, resource.size);
  }

  std::unique_ptr<MemBitmap> background, strip;
};

// Pixels that differ, with the first one for the failure message.
inline ::testing::AssertionResult SameImage(const Pixels& got, const Pixels& want) {
  if (got.width != want.width || got.height != want.height) {
    return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height;
  }
  int differing = 0, first = -1;
  for (int i = 0; i < got.width * got.height; ++i) {
    if (got.rgb[static_cast<size_t>(i)] != want.rgb[static_cast<size_t>(i)] && differing++ == 0) first = i;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  char text[64];
  std::snprintf(text, sizeof text, "%06x instead of %06x", got.rgb[static_cast<size_t>(first)],
                want.rgb[static_cast<size_t>(first)]);
  return ::testing::AssertionFailure() << differing << " pixels differ, first at (" << first % got.width
                                       << "," << first / got.width << "): " << text;
}

inline bool WritePng(const Pixels& p, const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> opaque(p.rgb);
  for (auto& v : opaque) v |= 0xFF000000u;
  return png_image_write_to_file(&image, path.c_str(), 0, opaque.data(), 0, nullptr) != 0;
}

}  // namespace EditorImage
