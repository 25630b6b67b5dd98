/*
 * Checks pixel compositing, clipping and row layout byte for byte. Single-pixel cases go through
 * one helper that lays a source pixel over a destination pixel and reads the result back, so
 * expected values can be worked out by hand. Larger bitmaps store each pixel's own coordinates in
 * its bytes, so a wrong offset shows up as a wrong colour. The last two tests reach the same
 * drawing through a headless editor and a filmstrip knob, which needs drawing prepared and a value
 * received before an area is painted.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "editor/IEditorHeadless.h"
#include "editor/IFilmstripKnob.h"
#include "editor/bitmap/Blit.h"
#include "editor/bitmap/SysBitmap.h"

namespace {

using Bgra = std::array<uint8_t, 4>;

// Copies the bytes in memory order, with alpha last. The coordinates must lie inside the bitmap.
void Put(Bitmap& b, int x, int y, Bgra p) { std::memcpy(b.PixelAt(x, y), p.data(), 4); }
Bgra Get(const Bitmap& b, int x, int y) {
  Bgra p;
  std::memcpy(p.data(), b.PixelAt(x, y), 4);
  return p;
}

// One source pixel over one destination pixel.
Bgra BlitOne(Bgra source, Bgra dest, BlitMode mode) {
  MemBitmap s(1, 1), d(1, 1);
  Put(s, 0, 0, source);
  Put(d, 0, 0, dest);
  BlitPixels(s, 0, 0, 1, 1, d, 0, 0, mode);
  return Get(d, 0, 0);
}

struct PixelCase {
  const char* what;
  float weight;
  Bgra source, dest, expected;
};

// Expected values worked out by hand from the compositing rules.
const PixelCase kAlphaCases[] = {
    {"alpha 128 over 200: 0 + 200*127/256 = 99",
     1.0f,
     {0, 0, 0, 128},
     {200, 200, 200, 100},
     {99, 99, 99, 228}},
    {"alpha 0 leaves the destination", 1.0f, {50, 60, 70, 0}, {200, 10, 30, 40}, {200, 10, 30, 40}},
    {"alpha 255 copies colour, alpha becomes 255",
     1.0f,
     {50, 60, 70, 255},
     {200, 10, 30, 40},
     {50, 60, 70, 255}},
    // 255 + (0 - 255) * 254 / 256 = 255 - 253 (cut toward zero, not down) = 2
    {"negative differences cut toward zero", 1.0f, {255, 255, 255, 1}, {0, 0, 0, 254}, {2, 2, 2, 255}},
    // 10 + (0 - 10) * 55 / 256 = 10 - 2 = 8
    {"destination alpha saturates", 1.0f, {10, 10, 10, 200}, {0, 0, 0, 100}, {8, 8, 8, 255}},
    // W = 64, m = 64 * 256 / 256 = 64: 0 + 200 * 192 / 256 = 150
    {"weight 0.25 at alpha 255", 0.25f, {0, 0, 0, 255}, {200, 200, 200, 0}, {150, 150, 150, 64}},
    // W = 128, m = 128 * 129 / 256 = 64
    {"weight 0.5 at alpha 128", 0.5f, {0, 100, 200, 128}, {200, 200, 200, 10}, {150, 175, 200, 74}},
    {"weighted alpha 0 is skipped", 0.5f, {0, 0, 0, 0}, {200, 200, 200, 10}, {200, 200, 200, 10}},
    {"weight 0 draws nothing", 0.0f, {0, 0, 0, 255}, {200, 200, 200, 10}, {200, 200, 200, 10}},
};

TEST(Blit, AlphaCompositingFollowsThePixelRules) {
  for (const PixelCase& c : kAlphaCases) {
    SCOPED_TRACE(c.what);
    BlitMode mode;
    // At weight 1 the destination's share is (255 - alpha) / 256. Below 1 it is (256 - m) / 256
    // with m = W * (alpha + 1) / 256, so the table needs cases of both kinds. Weight 0.5 at alpha
    // 128 gives m = 64: the second byte is 100 + 100 * 192 / 256 = 175 and alpha is 10 + 64 = 74.
    mode.weight = c.weight;
    EXPECT_EQ(BlitOne(c.source, c.dest, mode), c.expected);
  }
}

TEST(Blit, PlainCopyTakesAllFourBytesEvenWhereAlphaIsZero) {
  BlitMode copy;
  copy.useAlpha = false;
  EXPECT_EQ(BlitOne({1, 2, 3, 0}, {200, 200, 200, 255}, copy), (Bgra{1, 2, 3, 0}));
  copy.weight = 0.5f;  // cross-fade: 100 + (200 - 100) * 128 / 256 = 150
  EXPECT_EQ(BlitOne({100, 100, 100, 100}, {200, 200, 200, 200}, copy), (Bgra{150, 150, 150, 150}));
}

TEST(Blit, AddAndDodgeBrightenAndSaturate) {
  BlitMode add{BlitOp::Add, true, 1.0f};
  // k = 256 * 256 / 256 = 256: 100 + 200 saturates, 10 + 20 = 30; alpha untouched.
  EXPECT_EQ(BlitOne({200, 20, 0, 255}, {100, 10, 7, 33}, add), (Bgra{255, 30, 7, 33}));
  // Source alpha scales what is added, so at alpha 0 even a colour of 200 leaves the destination
  // as it was.
  EXPECT_EQ(BlitOne({200, 20, 0, 0}, {100, 10, 7, 33}, add), (Bgra{100, 10, 7, 33}));
  BlitMode dodge{BlitOp::Dodge, true, 1.0f};
  // t = 100 * 255 / (255 - 128) = 200; white source gives 255; black source leaves d.
  EXPECT_EQ(BlitOne({128, 255, 0, 255}, {100, 100, 100, 9}, dodge), (Bgra{200, 255, 100, 9}));
}

TEST(Blit, ClipsToBothBitmaps) {
  MemBitmap source(4, 4), dest(3, 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) Put(source, x, y, {uint8_t(x), uint8_t(y), 9, 255});
  BlitMode copy{BlitOp::Copy, false, 1.0f};
  // Placed at (-1, 2): source column 1.. lands at x 0.., only dest row 2 is inside.
  BlitPixels(source, 0, 0, 4, 4, dest, -1, 2, copy);
  // Source columns 1 to 3 fill dest columns 0 to 2, and dest row 2 receives source row 0, hence x
  // + 1 and 0. The other rows must keep the zeros of a new bitmap.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const Bgra expected = y == 2 ? Bgra{uint8_t(x + 1), 0, 9, 255} : Bgra{0, 0, 0, 0};
      EXPECT_EQ(Get(dest, x, y), expected);
    }
}

TEST(Bitmap, RowsArePaddedToFourPixels) {
  EXPECT_EQ(MemBitmap(43, 2).Span(), 44);
  EXPECT_EQ(MemBitmap(369, 1).Span(), 372);
  EXPECT_EQ(MemBitmap(44, 1).Span(), 44);
  SysBitmap sys(369, 100);
  EXPECT_EQ(sys.Span(), 372);
  // The distance is in bytes: 372 pixels of 4 bytes, padding included. It is positive, so row 1
  // follows row 0 in memory.
  EXPECT_EQ(sys.Row(1) - sys.Row(0), 372 * 4);
}

// A knob whose frame lies partly outside the paint area draws only the part
// inside, taken from the matching part of the frame.
TEST(Blit, FrameIsClippedToThePaintArea) {
  // Three 4 x 4 frames stacked; each pixel encodes its frame, x and y.
  MemBitmap strip(4, 12);
  // Frame numbers start at 1, so a drawn pixel cannot be confused with the blank zeros around it.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 4; ++x) Put(strip, x, y, {uint8_t(y / 4 + 1), uint8_t(x), uint8_t(y % 4), 255});
  // The record only points at strip, which is declared before the editor and therefore outlives
  // it.
  BitmapRecord record{&strip, 4, 12, 3, false};

  IEditorHeadless editor(nullptr, 10, 10, 25);
  editor.AddControl(new IFilmstripKnob(nullptr, 3, 2, -1, record, DragVertical, 4.0));
  // With 3 frames there are 2 steps: 0.5 * 2 = 1 step past frame 1.
  editor.ControlAt(0)->ReceiveValue(0.5);  // frame 2
  editor.PrepareDrawing();
  const Rect area(5, 0, 10, 4);  // the knob covers (3, 2, 7, 6)
  ASSERT_TRUE(editor.PaintArea(area));
  EXPECT_EQ(editor.LastPresented(), area);

  const SysBitmap& out = *editor.DrawBitmap();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      // Right and bottom edges are exclusive: (3, 2, 7, 6) and (5, 0, 10, 4) meet in (5, 2, 7, 4).
      // The pixel at (5, 2) must come from column 2, row 0 of the frame, not from its corner.
      const bool inside = x >= 5 && x < 7 && y >= 2 && y < 4;
      const Bgra expected = inside ? Bgra{2, uint8_t(x - 3), uint8_t(y - 2), 255} : Bgra{0, 0, 0, 0};
      EXPECT_EQ(Get(out, x, y), expected);
    }
}

TEST(Blit, FrameOffsetsOfTheKnobStrip) {
  // Frame i of 43 in a 1849-row strip starts at row 43 * (i - 1).
  MemBitmap strip(1, 1849);
  for (int y = 0; y < 1849; ++y) Put(strip, 0, y, {uint8_t(y / 43), uint8_t(y % 43), 0, 255});
  BitmapRecord record{&strip, 1, 1849, 43, false};
  IEditorHeadless editor(nullptr, 1, 43, 25);
  editor.AddControl(new IFilmstripKnob(nullptr, 0, 0, -1, record, DragVertical, 4.0));
  editor.PrepareDrawing();
  for (int frame : {1, 2, 22, 43}) {
    // 43 frames have 42 steps between them, so frame 22 is 21 / 42 = 0.5.
    const double value = (frame - 1) / 42.0;
    editor.ControlAt(0)->ReceiveValue(value);
    editor.PaintArea(Rect(0, 0, 1, 43));
    EXPECT_EQ(Get(*editor.DrawBitmap(), 0, 0), (Bgra{uint8_t(frame - 1), 0, 0, 255}));
    // Checking the last row as well as the first catches a frame that runs into its neighbour.
    // Frame 22 covers strip rows 903 to 945, whose second bytes run from 0 to 42.
    EXPECT_EQ(Get(*editor.DrawBitmap(), 0, 42), (Bgra{uint8_t(frame - 1), 42, 0, 255}));
  }
}

}  // namespace
