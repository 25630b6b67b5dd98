/*
 * Combines a source rectangle with a destination in integer arithmetic, one row at a time.
 * BlitPixels first clips the rectangle to both bitmaps, then turns the weight into W and picks a
 * per-pixel helper by mode. The helpers check no bounds, so they rely on that clipping.
 */
#include "editor/bitmap/Blit.h"

#include <algorithm>
#include <cstring>

namespace {

inline int Min255(int v) { return v < 255 ? v : 255; }

// One pixel of the alpha rule at weight 1.
inline void AlphaFull(const uint8_t* s, uint8_t* d) {
  const int a = s[3];
  if (a == 0) return;
  if (a == 255) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 255;
    return;
  }
  // With s = 200, d = 100, a = 128: -100 * 127 / 256 cuts to -49, giving 151. The result lies
  // between s and d, so colour needs no clamp; the alpha sum below does.
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] + (d[c] - s[c]) * (255 - a) / 256);
  d[3] = static_cast<uint8_t>(Min255(d[3] + a));
}

// Alpha rule below weight 1; W = floor(weight * 256).
inline void AlphaWeighted(const uint8_t* s, uint8_t* d, int W) {
  const int a = s[3];
  if (a == 0) return;
  // The + 1 lets an opaque pixel keep the full weight: a = 255 and W = 128 give m = 128, where a
  // plain 255 would give 127.
  const int m = W * (a + 1) / 256;
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] + (d[c] - s[c]) * (256 - m) / 256);
  d[3] = static_cast<uint8_t>(Min255(d[3] + m));
}

// Plain cross-fade of all four bytes.
inline void CopyWeighted(const uint8_t* s, uint8_t* d, int W) {
  for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(s[c] + (d[c] - s[c]) * (256 - W) / 256);
}

// Strength k in 0..256 of one source pixel for add and dodge.
inline int Strength(const uint8_t* s, bool useAlpha, int W) { return useAlpha ? W * (s[3] + 1) / 256 : W; }

inline void AddPixel(const uint8_t* s, uint8_t* d, int k) {
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(Min255(d[c] + s[c] * k / 256));
}

inline void DodgePixel(const uint8_t* s, uint8_t* d, int k) {
  for (int c = 0; c < 3; ++c) {
    // A source of 255 would divide by zero. With d = 60 and s = 102, t = 60 * 255 / 153 = 100; at
    // k = 128 the pixel becomes 60 + 40 * 128 / 256 = 80.
    const int t = s[c] == 255 ? 255 : Min255(d[c] * 255 / (255 - s[c]));
    d[c] = static_cast<uint8_t>(d[c] + (t - d[c]) * k / 256);
  }
}

}  // namespace

void BlitPixels(const Bitmap& source, int sourceX, int sourceY, int w, int h, Bitmap& dest, int destX,
                int destY, const BlitMode& mode) {
  // Written as a negated comparison so that a NaN weight also draws nothing.
  if (!source.Pixels() || !dest.Pixels() || !(mode.weight > 0.0f)) return;
  // Clip against both bitmaps, moving the other side along.
  if (sourceX < 0) {
    // sourceX = -3, destX = 5, w = 10 becomes sourceX = 0, destX = 8, w = 7: the missing columns
    // are dropped and the rest stay in place.
    destX -= sourceX;
    w += sourceX;
    sourceX = 0;
  }
  if (sourceY < 0) {
    destY -= sourceY;
    h += sourceY;
    sourceY = 0;
  }
  if (destX < 0) {
    // This only raises sourceX, so the source clipping done above still holds.
    sourceX -= destX;
    w += destX;
    destX = 0;
  }
  if (destY < 0) {
    sourceY -= destY;
    h += destY;
    destY = 0;
  }
  // The far edges are measured from the corrected origins; a rectangle wholly outside ends up with
  // a size of zero or less.
  w = std::min({w, source.Width() - sourceX, dest.Width() - destX});
  h = std::min({h, source.Height() - sourceY, dest.Height() - destY});
  if (w <= 0 || h <= 0) return;

  const bool full = mode.weight >= 1.0f;
  const int W = full ? 256 : static_cast<int>(mode.weight * 256.0f);

  for (int y = 0; y < h; ++y) {
    const uint8_t* s = source.PixelAt(sourceX, sourceY + y);
    uint8_t* d = dest.PixelAt(destX, destY + y);
    switch (mode.op) {
      case BlitOp::Copy:
        if (!mode.useAlpha && full) {
          // memcpy requires that the two rows do not overlap.
          std::memcpy(d, s, static_cast<size_t>(w) * 4);
        } else if (!mode.useAlpha) {
          for (int x = 0; x < w; ++x) CopyWeighted(s + 4 * x, d + 4 * x, W);
        } else if (full) {
          for (int x = 0; x < w; ++x) AlphaFull(s + 4 * x, d + 4 * x);
        } else {
          for (int x = 0; x < w; ++x) AlphaWeighted(s + 4 * x, d + 4 * x, W);
        }
        break;
      case BlitOp::Add:
        for (int x = 0; x < w; ++x) {
          const int k = Strength(s + 4 * x, mode.useAlpha, W);
          // With alpha 0, k is at most 1 and the division would cut the change to zero anyway, so
          // the skip only saves work.
          if (mode.useAlpha && s[4 * x + 3] == 0) continue;
          AddPixel(s + 4 * x, d + 4 * x, k);
        }
        break;
      case BlitOp::Dodge:
        for (int x = 0; x < w; ++x) {
          const int k = Strength(s + 4 * x, mode.useAlpha, W);
          if (mode.useAlpha && s[4 * x + 3] == 0) continue;
          DodgePixel(s + 4 * x, d + 4 * x, k);
        }
        break;
    }
  }
}
