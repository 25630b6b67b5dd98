// The editor kit's glyph atlases for value read-outs and typed entries, at 1x,
// 2x and 3x (tools/make-artwork.py draws them). They are compiled into the kit,
// so every product's editor has them without resources of its own.
#pragma once

#include "editor/bitmap/GlyphText.h"

// [main thread] The atlas drawn for scale 1, 2 or 3 (others: the nearest),
// decoded once per process; no pixels if decoding failed.
GlyphAtlas ReadoutFont(int scale);
