/*
 * Checks the PNG loader against pictures made in memory, then the lookup of the program's own
 * pictures by ID and name. Cases pairs source pixels in a PNG layout with the BGRA pixels they
 * must become; WritePng encodes them with libpng, LoadPngFromMemory decodes them, and Pixel reads
 * the bitmap for comparison. The damage test spoils copies of one good PNG, so a refusal comes
 * from the damage alone.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "editor/PngResource.h"
#include "editor/bitmap/PngLoader.h"

namespace {

using Bgra = std::array<uint8_t, 4>;
using Bytes = std::vector<uint8_t>;

// A small PNG written with libpng into memory.
struct TestPicture {
  int width = 1;
  int height = 1;
  int colourType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  // Must hold height rows of equal length, since WritePng divides its size by height to find where
  // each row begins.
  Bytes rows;  // packed rows, as libpng takes them
  std::vector<png_color> palette;
  // May be shorter than the palette: entries past its end stay opaque.
  Bytes trnsAlpha;          // palette transparency
  bool trnsColour = false;  // single transparent colour for gray / RGB
  png_color_16 trnsValue = {};
  bool interlaced = false;
};

// libpng hands back the Bytes given to png_set_write_fn as its io pointer and may call this many
// times per picture, so the data is appended.
void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Needed although it does nothing: given a null flush function, libpng falls back to its own,
// which takes the io pointer for a FILE.
void NoFlush(png_structp) {}

Bytes WritePng(const TestPicture& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler given above, a libpng error jumps back here, so this must come before
  // the calls that write.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the test picture";
    return Bytes();
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  // The header goes in before palette and transparency because libpng checks those against its
  // colour type and bit depth.
  png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trnsAlpha.empty())
    png_set_tRNS(png, info, s.trnsAlpha.data(), static_cast<int>(s.trnsAlpha.size()), nullptr);
  if (s.trnsColour) png_set_tRNS(png, info, nullptr, 0, &s.trnsValue);
  png_write_info(png, info);
  // Bytes, not pixels: three 4-bit pixels take 2 bytes, the last half byte being padding.
  const size_t rowBytes = s.rows.size() / static_cast<size_t>(s.height);
  std::vector<png_bytep> rows;
  for (int y = 0; y < s.height; ++y)
    rows.push_back(const_cast<png_bytep>(s.rows.data() + rowBytes * static_cast<size_t>(y)));
  // Runs the Adam7 passes itself when the picture is interlaced, so the rows are given in plain
  // order either way.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bgra Pixel(const MemBitmap& b, int x, int y) {
  Bgra p;
  std::memcpy(p.data(), b.PixelAt(x, y), 4);
  return p;
}

struct ConversionCase {
  const char* what;
  TestPicture picture;
  std::vector<Bgra> expected;  // row by row
};

std::vector<ConversionCase> Cases() {
  std::vector<ConversionCase> cases;
  {
    TestPicture s;  // RGB without alpha gets alpha 255; odd width pads the row
    s.width = 3;
    s.rows = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    cases.push_back({"rgb8", s, {{30, 20, 10, 255}, {60, 50, 40, 255}, {90, 80, 70, 255}}});
  }
  {
    TestPicture s;
    s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    s.width = 2;
    s.rows = {1, 2, 3, 4, 250, 251, 252, 0};
    // Colours stay as stored, not multiplied by alpha: 252, 251, 250 survive an alpha of 0.
    cases.push_back({"rgba8", s, {{3, 2, 1, 4}, {252, 251, 250, 0}}});
  }
  {
    TestPicture s;  // 16-bit channels keep their high byte
    s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    s.bitDepth = 16;
    s.rows = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF, 0x80, 0x01};
    // Blue 0x00FF tells cutting from rounding: its high byte is 0x00, while scaling to 8 bits with
    // rounding would give 0x01.
    cases.push_back({"rgba16", s, {{0x00, 0xAB, 0x12, 0x80}}});
  }
  {
    TestPicture s;  // palette, 4 bits per pixel, with transparency for entry 1
    s.colourType = PNG_COLOR_TYPE_PALETTE;
    s.bitDepth = 4;
    s.width = 3;
    s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    s.trnsAlpha = {255, 64};
    // Indices 0, 1, 2, high half byte first. Entry 2 has no transparency value and comes out with
    // alpha 255.
    s.rows = {0x01, 0x20};
    cases.push_back({"palette4+tRNS", s, {{0, 0, 255, 255}, {0, 255, 0, 64}, {255, 0, 0, 255}}});
  }
  {
    TestPicture s;  // 1-bit gray widens to 0 and 255
    s.colourType = PNG_COLOR_TYPE_GRAY;
    s.bitDepth = 1;
    s.width = 3;
    s.rows = {0xA0};  // 1 0 1
    cases.push_back({"gray1", s, {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}});
  }
  {
    TestPicture s;  // 8-bit gray with a transparent gray value
    s.colourType = PNG_COLOR_TYPE_GRAY;
    s.width = 2;
    s.rows = {7, 200};
    s.trnsColour = true;
    s.trnsValue.gray = 7;
    cases.push_back({"gray8+tRNS", s, {{7, 7, 7, 0}, {200, 200, 200, 255}}});
  }
  {
    TestPicture s;
    s.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    s.bitDepth = 16;
    s.rows = {0x90, 0x00, 0x40, 0xFF};
    cases.push_back({"grayalpha16", s, {{0x90, 0x90, 0x90, 0x40}}});
  }
  {
    TestPicture s;  // interlaced pictures come out in plain row order
    s.width = 3;
    s.height = 3;
    s.interlaced = true;
    for (int i = 0; i < 27; ++i) s.rows.push_back(static_cast<uint8_t>(i * 9));
    std::vector<Bgra> expected;
    // Pixel p starts at byte 3p, so p = 4 has red 108, green 117, blue 126. No value repeats (the
    // largest is 234), so a misplaced pixel shows.
    for (int p = 0; p < 9; ++p)
      expected.push_back({uint8_t((3 * p + 2) * 9), uint8_t((3 * p + 1) * 9), uint8_t(3 * p * 9), 255});
    cases.push_back({"interlaced", s, expected});
  }
  return cases;
}

TEST(PngLoader, ConvertsEveryKindToBgra) {
  for (const ConversionCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const Bytes png = WritePng(c.picture);
    auto bitmap = LoadPngFromMemory(png.data(), png.size());
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->Width(), c.picture.width);
    ASSERT_EQ(bitmap->Height(), c.picture.height);
    // Rows are padded to a multiple of four pixels: width 3 gives a span of 4, as does width 1.
    EXPECT_EQ(bitmap->Span(), (c.picture.width + 3) / 4 * 4);
    for (int y = 0; y < c.picture.height; ++y)
      for (int x = 0; x < c.picture.width; ++x)
        EXPECT_EQ(Pixel(*bitmap, x, y), c.expected[static_cast<size_t>(y * c.picture.width + x)])
            << "at " << x << "," << y;
  }
}

TEST(PngLoader, AnswersNoneForBrokenData) {
  TestPicture s;
  s.width = 8;
  s.height = 8;
  s.rows.assign(8 * 8 * 3, 77);
  const Bytes good = WritePng(s);
  ASSERT_TRUE(LoadPngFromMemory(good.data(), good.size()));

  Bytes badSignature = good;
  badSignature[1] ^= 0xFF;
  Bytes corrupt = good;
  corrupt[good.size() / 2] ^= 0x5A;  // inside the image data: CRC or inflate error
  EXPECT_FALSE(LoadPngFromMemory(badSignature.data(), badSignature.size()));
  // The PNG signature is 8 bytes: 7 cut it short, and 8 leave it whole with no header after it.
  EXPECT_FALSE(LoadPngFromMemory(good.data(), 7));
  EXPECT_FALSE(LoadPngFromMemory(good.data(), 8));
  // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the image data's checksum
  // and its last 4 bytes.
  EXPECT_FALSE(LoadPngFromMemory(good.data(), good.size() - 20));  // cut in the image data
  EXPECT_FALSE(LoadPngFromMemory(corrupt.data(), corrupt.size()));
  EXPECT_FALSE(LoadPngFromMemory(nullptr, 100));
}

TEST(PngResource, NameIdAndTypeDecideWhatLoads) {
  auto background = LoadPngFromModule(nullptr, 101, "resources/img/Background.png");
  ASSERT_TRUE(background);
  EXPECT_EQ(background->Width(), 369);
  EXPECT_EQ(background->Height(), 100);
  auto strip = LoadPngFromModule(nullptr, 102, "resources/img/KNB02uni43.png");
  ASSERT_TRUE(strip);
  // The height is 43 times the width: 43 squares of 43 pixels, one above the other.
  EXPECT_EQ(strip->Width(), 43);
  EXPECT_EQ(strip->Height(), 1849);

  // The ID picks the picture; the name only has to end in .png, in upper or lower case.
  EXPECT_TRUE(LoadPngFromModule(nullptr, 101, "BACKGROUND.PnG"));
  EXPECT_TRUE(LoadPngFromModule(nullptr, 101 + 0x10000, "a.png"));  // only the low 16 bits count
  EXPECT_FALSE(LoadPngFromModule(nullptr, 101, "resources/img/Background.bmp"));
  // The dot is required: neither the bare extension nor a name merely ending in its letters will
  // do, even with a valid ID.
  EXPECT_FALSE(LoadPngFromModule(nullptr, 101, "png"));
  EXPECT_FALSE(LoadPngFromModule(nullptr, 101, "Backgroundpng"));
  EXPECT_FALSE(LoadPngFromModule(nullptr, 101, nullptr));
  EXPECT_FALSE(LoadPngFromModule(nullptr, 999, "missing.png"));
}

}  // namespace
