/*
 * Decodes a PNG held in memory into a new bitmap in two libpng steps. ReadHeader reads the header
 * and sets up the conversions, then the caller allocates the bitmap and a row table, and ReadRows
 * decodes straight into them. libpng reports errors by longjmp, so each step sets its own jump
 * target and turns a jump into false. The libpng structures are destroyed on every path once
 * created.
 */
#include "editor/bitmap/PngLoader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Pictures larger than this are refused before any pixel memory is taken.
constexpr png_uint_32 kMaxSide = 16384;

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // Past the end libpng sees zeros, which it rejects as a bad chunk.
  std::memset(out, 0, length);
  const size_t left = reader->size - reader->position;
  // With 4 bytes left and 8 asked for, 4 are copied and the rest stay zero. position never passes
  // size, so left cannot wrap.
  const size_t n = length < left ? length : left;
  std::memcpy(out, reader->data + reader->position, n);
  reader->position += n;
}

// libpng requires that an error handler does not return; the jump lands at the latest setjmp of
// the running step.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  size_t rowBytes = 0;
};

// The two steps that may longjmp hold only trivially destructible locals, so
// the jump skips no destructor; the C++ allocation happens between them.
bool ReadHeader(png_structp png, png_infop info, Header* header) {
  // Must be set again in every step: jumping into a function that has already returned is
  // undefined.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  int bitDepth = 0, colourType = 0;
  png_get_IHDR(png, info, &header->width, &header->height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (hasTrns) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_strip_16(png);
  if (bitDepth < 8) png_set_packing(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Pictures without any transparency get an opaque fourth byte, as the bitmap needs 4 bytes per
  // pixel.
  if (!(colourType & PNG_COLOR_MASK_ALPHA) && !hasTrns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  // Applies the conversions chosen above to info; before this call the row size would still
  // describe the file's own format.
  png_read_update_info(png, info);
  header->rowBytes = png_get_rowbytes(png, info);
  return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

}  // namespace

std::unique_ptr<MemBitmap> LoadPngFromMemory(const uint8_t* data, size_t size) {
  // This only peeks: the reader starts at position 0, so libpng reads the signature again itself.
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return nullptr;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return nullptr;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  MemoryReader reader{data, size, 0};
  // libpng keeps the pointer, so reader has to live until the last read.
  png_set_read_fn(png, &reader, ReadFromMemory);

  std::unique_ptr<MemBitmap> bitmap;
  Header header;
  if (ReadHeader(png, info, &header) && header.width > 0 && header.height > 0 &&
      header.rowBytes == static_cast<size_t>(header.width) * 4) {
    try {
      bitmap = std::make_unique<MemBitmap>(static_cast<int>(header.width), static_cast<int>(header.height));
      // Lives here and not in ReadRows, so that a longjmp there skips no destructor.
      std::vector<png_bytep> rows(header.height);
      for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = bitmap->Row(static_cast<int>(y));
      // Drops a partly decoded picture instead of returning it.
      if (!ReadRows(png, info, rows.data())) bitmap.reset();
    } catch (const std::bad_alloc&) {
      bitmap.reset();
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return bitmap;
}
