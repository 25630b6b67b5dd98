// The bitmap kit's blit: a source rectangle of one bitmap onto a position in
// another, clipped to both, with a weight and a mode.
//
// Pixel rules (s source channel, a source alpha, d/D destination channel and
// alpha, all 0..255, divisions cut toward zero):
// - copy, weight 1: the four bytes are copied, whole rows at once.
// - copy, weight w < 1: a cross-fade of all four bytes,
//   d = s + (d - s) * (256 - W) / 256 with W = floor(w * 256).
// - alpha, weight 1: a = 0 leaves d; a = 255 gives d = s, D = 255; otherwise
//   d = s + (d - s) * (255 - a) / 256 and D = min(255, D + a).
// - alpha, weight w < 1: m = W * (a + 1) / 256; a = 0 skipped; otherwise
//   d = s + (d - s) * (256 - m) / 256, D = min(255, D + m).
// - add: d = min(255, d + s * k / 256), D unchanged, where k = W * (a + 1) / 256
//   with alpha (a = 0 skipped) or k = W without; W is 256 at weight 1.
// - dodge: t = 255 when s = 255, else min(255, d * 255 / (255 - s)); the
//   brightened t is mixed in with the same k: d = d + (t - d) * k / 256, D unchanged.
// Weight 0 (or below) draws nothing.
#pragma once

#include "editor/bitmap/Bitmap.h"

enum class BlitOp { Copy, Add, Dodge };

struct BlitMode {
  BlitOp op = BlitOp::Copy;
  bool useAlpha = true;
  float weight = 1.0f;
};

void BlitPixels(const Bitmap& source, int sourceX, int sourceY, int w, int h, Bitmap& dest, int destX,
                int destY, const BlitMode& mode);
