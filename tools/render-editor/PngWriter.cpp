/*
 * Expands the bitmap into one RGB or RGBA buffer, then has libpng write it through an array of row
 * pointers. The buffer and rows belong to WritePngFile, outside the function that calls setjmp, so
 * a libpng error jumping back there skips no destructor.
 */
#include "tools/render-editor/PngWriter.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace {

// libpng requires that an error handler never return, so this jumps to the setjmp in WriteRows.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Only trivially destructible locals live across setjmp.
bool WriteRows(std::FILE* file, png_uint_32 width, png_uint_32 height, int colourType, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 at first and 1 after an error, so later failures also end in this cleanup.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePngFile(const Bitmap& bitmap, const char* path, bool withAlpha, int scale) {
  if (!bitmap.Pixels() || !path || scale < 1) return false;
  const int channels = withAlpha ? 4 : 3;
  const size_t width = static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(scale);
  const size_t height = static_cast<size_t>(bitmap.Height()) * static_cast<size_t>(scale);
  std::vector<png_byte> data(width * height * static_cast<size_t>(channels));
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x) {
      // Integer division repeats each source pixel: at scale 3, output columns 3 to 5 all read
      // column 1. Blue and red are swapped below for PNG's order.
      const uint8_t* p = bitmap.PixelAt(static_cast<int>(x / scale), static_cast<int>(y / scale));
      png_byte* out = &data[(y * width + x) * static_cast<size_t>(channels)];
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      if (withAlpha) out[3] = p[3];
    }
  std::vector<png_bytep> rows(height);
  for (size_t y = 0; y < height; ++y) rows[y] = &data[y * width * static_cast<size_t>(channels)];

  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  const bool written = WriteRows(file, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, rows.data());
  // Closing flushes buffered data, so a full disk may only show here; a failed file is removed.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(path);
    return false;
  }
  return true;
}
