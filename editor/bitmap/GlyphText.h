// Text from a glyph atlas: one row of equal cells, printable ASCII from the
// space on, white with the glyph's coverage as alpha. Drawing is the kit's
// own integer arithmetic, so a text gives the same pixels on every platform.
// Also the plain filled rectangle the text sits on.
#pragma once

#include <cstdint>

#include "editor/bitmap/Bitmap.h"

struct GlyphAtlas {
  const Bitmap* pixels = nullptr;
  int cellWidth = 0;
  int cellHeight = 0;
};

struct PixelColour {
  uint8_t r = 0, g = 0, b = 0;
};

// Characters outside the atlas draw as a space.
int TextWidth(const GlyphAtlas& atlas, const char* text);

// Draws text with its top-left cell corner at (x, y), in colour, composited by
// coverage with the alpha rule of the blit; only pixels inside the clip
// (left, top, right, bottom, right and bottom exclusive) change.
void DrawGlyphText(const GlyphAtlas& atlas, const char* text, Bitmap& dest, int x, int y,
                   const PixelColour& colour, const int clip[4]);

// Fills the rectangle (clipped to clip and the bitmap) with an opaque colour.
void FillPixels(Bitmap& dest, int left, int top, int right, int bottom, const PixelColour& colour,
                const int clip[4]);
