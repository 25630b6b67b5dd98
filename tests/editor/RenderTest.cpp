#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "editor/IPictureControl.h"
#include "editor/bitmap/SysBitmap.h"
#include "editor/IEditor.h"
#include "editor/IFilmstripKnob.h"
#include "plugin/OruExpander.h"

namespace {

// The knob pixel over the background pixel, written out plainly from the
// compositing rule for alpha at full weight.
void Composite(const uint8_t* knob, const uint8_t* background, uint8_t* out) {
  const int a = knob[3];
  for (int c = 0; c < 4; ++c) out[c] = background[c];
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
    delta = delta >= 0 ? delta / 256 : -((-delta) / 256);
    out[c] = static_cast<uint8_t>(s + delta);
  }
  out[3] = static_cast<uint8_t>(std::min(255, background[3] + a));
}

// Which frames of the strip, composited over the background, match the knob
// square at (left, 31) pixel for pixel.
std::vector<int> MatchingFrames(const Bitmap& drawn, const Bitmap& background, const Bitmap& strip,
                                int left) {
  std::vector<int> frames;
  for (int frame = 1; frame <= 43; ++frame) {
    bool same = true;
    for (int y = 0; y < 43 && same; ++y)
      for (int x = 0; x < 43 && same; ++x) {
        uint8_t expected[4];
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
  EXPECT_EQ(strip.PixelAt(42, 1848)[3], 0);

  const int expectedFrames[] = {14, 14, 43, 5, 31};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(MatchingFrames(drawn, bg, strip, 25 + 69 * k), std::vector<int>{expectedFrames[k]});
  }
  // Everywhere outside the knob squares the background shows unchanged.
  int differing = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 369; ++x) {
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
  std::vector<uint8_t> before(drawn.Pixels(), drawn.Pixels() + drawn.Span() * 4 * 100);

  editor->ShowParamValue(3, 1.0, true);
  Rect area;
  ASSERT_TRUE(editor->CollectDirtyArea(area));
  EXPECT_EQ(area, Rect(232, 31, 275, 74));
  editor->PaintArea(area);

  const auto* background = dynamic_cast<IPictureControl*>(editor->ControlAt(0));
  const auto* knob = dynamic_cast<IFilmstripKnob*>(editor->ControlAt(4));
  EXPECT_EQ(MatchingFrames(drawn, *background->Picture().pixels, *knob->Picture().pixels, 232),
            std::vector<int>{43});
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 369; ++x) {
      if (area.left <= x && x < area.right && area.top <= y && y < area.bottom) continue;
      const size_t at = (static_cast<size_t>(y) * drawn.Span() + x) * 4;
      ASSERT_EQ(std::memcmp(&before[at], drawn.PixelAt(x, y), 4), 0) << x << "," << y;
    }
}

}  // namespace
