/*
 * Paints editors into memory and compares the resulting pixels with pictures composited a second
 * time here, so no stored screenshots are needed. Composite states the alpha rule independently of
 * the editor; MatchingFrames uses it to recognise which strip frame a knob shows, and the scale
 * test uses it to build a whole expected picture from the scaled PNG resources. The tests then
 * read DrawBitmap at editor size or ScreenBitmap at the content scale. Painting has to come first,
 * since the comparisons read what the last paint left in those bitmaps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "editor/IPictureControl.h"
#include "editor/bitmap/SysBitmap.h"
#include "editor/IEditor.h"
#include "editor/IEditorHeadless.h"
#include "editor/IFilmstripKnob.h"
#include "plugin/OruExpander.h"
#include "platform/ModuleResources.h"
#include "editor/bitmap/PngLoader.h"

namespace {

// The knob pixel over the background pixel, written out plainly from the
// compositing rule for alpha at full weight.
void Composite(const uint8_t* knob, const uint8_t* background, uint8_t* out) {
  const int a = knob[3];
  for (int c = 0; c < 4; ++c) out[c] = background[c];
  // Full transparency needs its own exit because the formula below divides by 256, not 255: a
  // background of 200 under a colour of 0 would come out as 200 * 255 / 256 = 199 instead of 200.
  if (a == 0) return;
  if (a == 255) {
    out[0] = knob[0];
    out[1] = knob[1];
    out[2] = knob[2];
    out[3] = 255;
    return;
  }
  for (int c = 0; c < 3; ++c) {
    const int s = knob[c];
    const int d = background[c];
    int delta = (d - s) * (255 - a);
    // Both signs round toward zero, so the result lands on the background's side of the exact
    // blend. With alpha 128, colour 0 over 200 gives 25400 / 256 = 99, and colour 200 over 0 gives
    // 200 - 99 = 101. An arithmetic shift would round the negative case to -100 and miss by one.
    delta = delta >= 0 ? delta / 256 : -((-delta) / 256);
    out[c] = static_cast<uint8_t>(s + delta);
  }
  out[3] = static_cast<uint8_t>(std::min(255, background[3] + a));
}

// Which frames of the strip, composited over the background, match the knob
// square at (left, 31) pixel for pixel.
std::vector<int> MatchingFrames(const Bitmap& drawn, const Bitmap& background, const Bitmap& strip,
                                int left) {
  // All matches are collected instead of stopping at the first, so comparing the result with a
  // one-element vector also proves that no other frame looks the same. An empty result means the
  // square shows no frame at all.
  std::vector<int> frames;
  for (int frame = 1; frame <= 43; ++frame) {
    bool same = true;
    for (int y = 0; y < 43 && same; ++y)
      for (int x = 0; x < 43 && same; ++x) {
        uint8_t expected[4];
        // Frames count from 1 and are stacked downwards, 43 rows each: frame 1 starts at row 0,
        // frame 43 at row 1806. Alpha takes part in the comparison too, as all four bytes must
        // agree.
        Composite(strip.PixelAt(x, 43 * (frame - 1) + y), background.PixelAt(left + x, 31 + y), expected);
        same = std::memcmp(expected, drawn.PixelAt(left + x, 31 + y), 4) == 0;
      }
    if (same) frames.push_back(frame);
  }
  return frames;
}

TEST(EditorRender, FreshPlugInShowsItsDefaultFrames) {
  OruExpander plug;
  IEditor* editor = IEditor::Of(plug);
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->ControlCount(), 6);
  ASSERT_TRUE(editor->PaintArea(Rect(0, 0, 369, 100)));

  const Bitmap& drawn = *editor->DrawBitmap();
  const auto* background = dynamic_cast<IPictureControl*>(editor->ControlAt(0));
  const auto* knob = dynamic_cast<IFilmstripKnob*>(editor->ControlAt(1));
  ASSERT_TRUE(background && knob);
  ASSERT_TRUE(background->Picture().pixels && knob->Picture().pixels);
  const Bitmap& bg = *background->Picture().pixels;
  const Bitmap& strip = *knob->Picture().pixels;

  // The background picture is opaque, the strip's corners are fully transparent.
  EXPECT_EQ(bg.PixelAt(10, 10)[3], 255);
  EXPECT_EQ(strip.PixelAt(0, 0)[3], 0);
  // The last pixel of the strip: 43 frames of 43 rows end at row 1848.
  EXPECT_EQ(strip.PixelAt(42, 1848)[3], 0);

  // Strip frames counted from 1, one per knob from left to right. They follow from the plug-in's
  // default parameter values, so changing a default means changing this list and the one in the
  // scale test.
  const int expectedFrames[] = {14, 14, 43, 5, 31};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(MatchingFrames(drawn, bg, strip, 25 + 69 * k), std::vector<int>{expectedFrames[k]});
  }
  // Everywhere outside the knob squares the background shows unchanged.
  int differing = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 369; ++x) {
      // Knob squares repeat every 69 pixels from x = 25 and are 43 wide: x = 163 gives 138 % 69 =
      // 0, inside, while x = 206 gives 181 % 69 = 43, just outside. The x >= 25 test is needed
      // because -1 % 69 is -1 in C++, which would count x = 24 as inside.
      const bool inKnob = y >= 31 && y < 74 && x >= 25 && (x - 25) % 69 < 43 && x < 344;
      if (!inKnob && std::memcmp(drawn.PixelAt(x, y), bg.PixelAt(x, y), 4) != 0) ++differing;
    }
  EXPECT_EQ(differing, 0);
}

TEST(EditorRender, RepaintOfOneKnobLeavesTheOthers) {
  OruExpander plug;
  IEditor* editor = IEditor::Of(plug);
  editor->PaintArea(Rect(0, 0, 369, 100));
  const SysBitmap& drawn = *editor->DrawBitmap();
  // A copy, because drawn refers to the live bitmap that the second paint changes. Span counts
  // pixels, hence the factor 4 for bytes.
  std::vector<uint8_t> before(drawn.Pixels(), drawn.Pixels() + drawn.Span() * 4 * 100);

  editor->ShowParamValue(3, 1.0, true);
  Rect area;
  ASSERT_TRUE(editor->CollectDirtyArea(area));
  // Parameter 3 belongs to the fourth knob, control 4, since control 0 is the background. Its left
  // edge is 25 + 69 * 3 = 232, and only its own square may become dirty.
  EXPECT_EQ(area, Rect(232, 31, 275, 74));
  editor->PaintArea(area);

  const auto* background = dynamic_cast<IPictureControl*>(editor->ControlAt(0));
  const auto* knob = dynamic_cast<IFilmstripKnob*>(editor->ControlAt(4));
  EXPECT_EQ(MatchingFrames(drawn, *background->Picture().pixels, *knob->Picture().pixels, 232),
            std::vector<int>{43});
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 369; ++x) {
      // Right and bottom edges are exclusive, so column 275 and row 74 already have to be
      // unchanged.
      if (area.left <= x && x < area.right && area.top <= y && y < area.bottom) continue;
      const size_t at = (static_cast<size_t>(y) * drawn.Span() + x) * 4;
      ASSERT_EQ(std::memcmp(&before[at], drawn.PixelAt(x, y), 4), 0) << x << "," << y;
    }
}

// At 2 and 3 the picture is the pictures drawn at that scale, composited at
// the scaled places; between whole scales each screen pixel is a blend of the
// 2x pixels it covers (within their range); the size rounds.
TEST(EditorRender, HighDensityScalesDrawFromTheScaledPictures) {
  // Sizes round to the nearest pixel: 369 * 1.25 = 461.25 gives 461, and 369 * 1.5 = 553.5 gives
  // 554.
  const struct {
    double factor;
    int width, height;
  } cases[] = {{1.25, 461, 125}, {1.5, 554, 150}, {2.0, 738, 200}, {3.0, 1107, 300}};
  // This second plug-in stays at scale 2 for the whole test. Its screen picture is the source that
  // the fractional factors are measured against, so it must be painted before the loop.
  OruExpander twice;
  IEditor* at2 = IEditor::Of(twice);
  ASSERT_TRUE(at2->SetContentScale(2.0, true));
  at2->PaintArea(Rect(0, 0, 369, 100));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    OruExpander plug;
    IEditor* editor = IEditor::Of(plug);
    ASSERT_TRUE(editor->SetContentScale(c.factor, true));
    EXPECT_EQ(editor->ScreenWidth(), c.width);
    EXPECT_EQ(editor->ScreenHeight(), c.height);
    editor->PaintArea(Rect(0, 0, 369, 100));
    const Bitmap& shown = *editor->ScreenBitmap();
    ASSERT_EQ(shown.Width(), c.width);
    ASSERT_EQ(shown.Height(), c.height);
    const int s = static_cast<int>(c.factor);
    // True only for whole factors: 2.0 survives the cast to int, 1.5 becomes 1 and takes the range
    // check in the other branch.
    if (s == c.factor) {
      ModuleResource bgPng, stripPng;
      // Scaled art is numbered 1000 per scale above the base picture, so scale 2 reads 2101 for
      // the background and 2102 for the strip.
      ASSERT_TRUE(FindModuleResource(ThisModuleHandle(), 101 + 1000 * s, "PNG", bgPng));
      ASSERT_TRUE(FindModuleResource(ThisModuleHandle(), 102 + 1000 * s, "PNG", stripPng));
      auto bg = LoadPngFromMemory(bgPng.data, bgPng.size);
      auto strip = LoadPngFromMemory(stripPng.data, stripPng.size);
      ASSERT_TRUE(bg && strip);
      const int knob = 43 * s;
      const int frames[] = {14, 14, 43, 5, 31};
      int differing = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          uint8_t want[4];
          std::memcpy(want, bg->PixelAt(x, y), 4);
          for (int k = 0; k < 5; ++k) {
            const int kx = x - (25 + 69 * k) * s, ky = y - 31 * s;
            if (kx >= 0 && kx < knob && ky >= 0 && ky < knob) {
              uint8_t under[4];
              std::memcpy(under, want, 4);
              Composite(strip->PixelAt(kx, knob * (frames[k] - 1) + ky), under, want);
            }
          }
          if (std::memcmp(want, shown.PixelAt(x, y), 4) != 0) ++differing;
        }
      EXPECT_EQ(differing, 0);
    } else {
      const Bitmap& drawn = *at2->ScreenBitmap();
      int outside = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          // The covered 2x pixels run from x0 up to but not including x1. At factor 1.5, x = 1
          // spans 1.33 to 2.67, so x0 = 1, x1 = 3 and columns 1 and 2 count.
          const int x0 = static_cast<int>(x * 2 / c.factor),
                    x1 = static_cast<int>(std::ceil((x + 1) * 2 / c.factor));
          const int y0 = static_cast<int>(y * 2 / c.factor),
                    y1 = static_cast<int>(std::ceil((y + 1) * 2 / c.factor));
          for (int ch = 0; ch < 3; ++ch) {
            int lo = 255, hi = 0;
            // The limits matter where the size was rounded up: at 1.5 the last column, 553, spans
            // 737.33 to 738.67, so x1 is 739, one past the 738 columns that exist.
            for (int yy = y0; yy < std::min(y1, 200); ++yy)
              for (int xx = x0; xx < std::min(x1, 738); ++xx) {
                lo = std::min(lo, static_cast<int>(drawn.PixelAt(xx, yy)[ch]));
                hi = std::max(hi, static_cast<int>(drawn.PixelAt(xx, yy)[ch]));
              }
            const int v = shown.PixelAt(x, y)[ch];
            if (v < lo || v > hi) ++outside;
          }
        }
      EXPECT_EQ(outside, 0);
    }
  }
  // The pointer maps back to editor pixels; other factors are refused.
  EXPECT_EQ(at2->FromScreenX(737), 368);
  // Left and top round down and right and bottom round up, so the editor rectangle covers every
  // pixel the screen rectangle touches: 0.5 becomes 0 and 1.5 becomes 2.
  EXPECT_EQ(at2->FromScreen(Rect(1, 1, 3, 3)), Rect(0, 0, 2, 2));
  EXPECT_EQ(at2->ToScreen(Rect(1, 2, 3, 4)), Rect(2, 4, 6, 8));
  EXPECT_FALSE(at2->SetContentScale(3.5, true));
  EXPECT_FALSE(at2->SetContentScale(0.75, true));
  EXPECT_EQ(at2->ContentScale(), 2.0);
  // A factor the window finds itself never replaces the host's.
  EXPECT_TRUE(at2->SetContentScale(1.0, false));
  // The call above reports success although the factor stays at 2.0, so a true result does not
  // mean the scale changed.
  EXPECT_EQ(at2->ContentScale(), 2.0);
}

// A picture without art at the scale (here the 2x background used as a plain
// picture: nothing is numbered 4101) is drawn enlarged, each pixel a square.
TEST(EditorRender, APictureWithoutScaledArtIsEnlarged) {
  // The editor is built by hand at the picture's own size, 738 x 200, so one picture pixel is one
  // editor pixel. At scale 2 screen columns 0 and 1 must both show picture column 0, which is the
  // x / 2 in the comparison.
  OruExpander plug;
  IEditorHeadless editor(&plug, 738, 200, 25);
  editor.AddBackground(2101, "resources/img/Background@2x.png");
  editor.PrepareDrawing();
  ASSERT_TRUE(editor.SetContentScale(2.0, true));
  editor.PaintArea(Rect(0, 0, 738, 200));
  const auto* background = dynamic_cast<IPictureControl*>(editor.ControlAt(0));
  ASSERT_TRUE(background && background->Picture().pixels);
  const Bitmap& picture = *background->Picture().pixels;
  const Bitmap& shown = *editor.ScreenBitmap();
  ASSERT_EQ(shown.Width(), 1476);
  int differing = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 1476; ++x)
      if (std::memcmp(shown.PixelAt(x, y), picture.PixelAt(x / 2, y / 2), 4) != 0) ++differing;
  EXPECT_EQ(differing, 0);
}

}  // namespace
