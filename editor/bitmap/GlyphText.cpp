/*
 * Measures and draws text by treating each byte as one fixed-width cell, and fills plain
 * rectangles. Both drawing functions cut their rectangle with Clipped before touching pixels, so
 * their loops need no bounds checks of their own. Nothing is kept between calls.
 */
#include "editor/bitmap/GlyphText.h"

#include <algorithm>

namespace {

constexpr int kFirstGlyph = 32;
constexpr int kLastGlyph = 126;

struct Span {
  int left, top, right, bottom;
};

// A rectangle outside the clip or the bitmap comes back with left >= right or top >= bottom, and
// the callers' loops then write nothing.
Span Clipped(const Bitmap& dest, int left, int top, int right, int bottom, const int clip[4]) {
  return Span{std::max({left, clip[0], 0}), std::max({top, clip[1], 0}),
              std::min({right, clip[2], dest.Width()}), std::min({bottom, clip[3], dest.Height()})};
}

}  // namespace

int TextWidth(const GlyphAtlas& atlas, const char* text) {
  int n = 0;
  // Counts bytes, so a multi-byte UTF-8 character takes several cells; null text has width 0.
  for (const char* p = text; p && *p; ++p) ++n;
  return n * atlas.cellWidth;
}

void DrawGlyphText(const GlyphAtlas& atlas, const char* text, Bitmap& dest, int x, int y,
                   const PixelColour& colour, const int clip[4]) {
  if (!atlas.pixels || !atlas.pixels->Pixels() || !dest.Pixels() || !text || atlas.cellWidth <= 0) return;
  const int h = std::min(atlas.cellHeight, atlas.pixels->Height());
  for (const char* p = text; *p; ++p, x += atlas.cellWidth) {
    // The cast keeps bytes above 127 from turning negative.
    const int code = static_cast<unsigned char>(*p);
    if (code <= kFirstGlyph || code > kLastGlyph) continue;  // a space, or none in the atlas
    // 'A' is 65, so with 6-pixel cells its glyph starts at column 33 * 6 = 198.
    const int sourceX = (code - kFirstGlyph) * atlas.cellWidth;
    if (sourceX + atlas.cellWidth > atlas.pixels->Width()) continue;
    const Span s = Clipped(dest, x, y, x + atlas.cellWidth, y + h, clip);
    for (int dy = s.top; dy < s.bottom; ++dy) {
      // Skips the columns and rows the clip cut off: at x = -2 the drawing starts at s.left = 0
      // and reads from the glyph's third column.
      const uint8_t* src = atlas.pixels->PixelAt(sourceX + s.left - x, dy - y);
      uint8_t* d = dest.PixelAt(s.left, dy);
      for (int dx = s.left; dx < s.right; ++dx, src += 4, d += 4) {
        const int a = src[3];
        if (a == 0) continue;
        const int c[3] = {colour.b, colour.g, colour.r};
        // Full coverage makes the second term zero and gives exactly the colour.
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(c[k] + (d[k] - c[k]) * (255 - a) / 256);
        d[3] = static_cast<uint8_t>(std::min(255, d[3] + a));
      }
    }
  }
}

void FillPixels(Bitmap& dest, int left, int top, int right, int bottom, const PixelColour& colour,
                const int clip[4]) {
  if (!dest.Pixels()) return;
  const Span s = Clipped(dest, left, top, right, bottom, clip);
  for (int y = s.top; y < s.bottom; ++y) {
    uint8_t* d = dest.PixelAt(s.left, y);
    for (int x = s.left; x < s.right; ++x, d += 4) {
      d[0] = colour.b;
      d[1] = colour.g;
      d[2] = colour.r;
      d[3] = 255;
    }
  }
}
