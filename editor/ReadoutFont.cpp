/*
 * Hands out a glyph atlas for a scale, decoding the embedded PNG on the first request and finding
 * it in the shared bitmap cache afterwards.
 */
#include "editor/ReadoutFont.h"

#include <cstddef>
#include <cstdint>

#include "editor/BitmapCache.h"
#include "editor/bitmap/PngLoader.h"

struct EmbeddedBytes {
  const uint8_t* data;
  size_t size;
};
extern const EmbeddedBytes kReadoutFontPngs[];  // 1x, 2x, 3x

namespace {

constexpr int kCellWidth = 6;
constexpr int kCellHeight = 11;
// Cache keys below every resource number a module can have.
constexpr int kCacheKeyBase = -1000;

}  // namespace

GlyphAtlas ReadoutFont(int scale) {
  if (scale < 1) scale = 1;
  if (scale > 3) scale = 3;
  BitmapCache& cache = BitmapCache::Instance();
  // One key per scale: 1, 2 and 3 give -1001, -1002 and -1003.
  const int key = kCacheKeyBase - scale;
  const MemBitmap* pixels = cache.Find(key);
  if (!pixels) {
    const EmbeddedBytes& png = kReadoutFontPngs[scale - 1];
    pixels = cache.Add(LoadPngFromMemory(png.data, png.size), key);
  }
  GlyphAtlas atlas;
  atlas.pixels = pixels;
  // Set even when pixels is null, so TextWidth still measures while DrawGlyphText draws nothing.
  atlas.cellWidth = kCellWidth * scale;
  atlas.cellHeight = kCellHeight * scale;
  return atlas;
}
