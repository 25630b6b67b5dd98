// Its own program, so the process-wide cache starts empty.
#include <gtest/gtest.h>

#include <memory>

#include "editor/BitmapCache.h"
#include "editor/IPictureControl.h"
#include "editor/bitmap/SysBitmap.h"
#include "editor/IEditorHeadless.h"
#include "editor/IFilmstripKnob.h"
#include "plugin/OruExpander.h"

namespace {

class CountingEditor : public IEditorHeadless {
public:
  using IEditorHeadless::IEditorHeadless;
  // Counts before the attempt, so failed loads are included.
  std::unique_ptr<MemBitmap> LoadPngResource(int resourceId, const char* name) override {
    ++loads;
    return IEditorHeadless::LoadPngResource(resourceId, name);
  }
  int loads = 0;
};

// Has to run before any test that loads a picture successfully: the cache is shared by the whole
// process, and both the count of 0 and the failure for id 101 rely on it being empty.
TEST(BitmapCache, FailedLoadsAreRetriedAndDrawNothing) {
  CountingEditor editor(nullptr, 20, 20, 25);
  EXPECT_EQ(editor.LoadBitmapResource(999, "missing.png", 1).pixels, nullptr);
  EXPECT_EQ(editor.LoadBitmapResource(101, "Background.gif", 1).pixels, nullptr);
  const BitmapRecord none = editor.LoadBitmapResource(999, "missing.png", 0);
  EXPECT_EQ(none.pixels, nullptr);
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.frameCount, 1);
  EXPECT_EQ(editor.loads, 3);  // nothing was cached
  EXPECT_EQ(BitmapCache::Instance().Find(999), nullptr);
  EXPECT_EQ(BitmapCache::Instance().AddCount(), 0);

  editor.AddBackground(999, "missing.png");
  // A record without pixels is still accepted by the knob; painting then succeeds and leaves every
  // pixel at alpha 0.
  editor.AddControl(new IFilmstripKnob(nullptr, 2, 2, -1, none, DragVertical, 4.0));
  editor.PrepareDrawing();
  EXPECT_TRUE(editor.PaintArea(Rect(0, 0, 20, 20)));
  const SysBitmap& drawn = *editor.DrawBitmap();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(drawn.PixelAt(x, y)[3], 0) << x << "," << y;
}

TEST(BitmapCache, TwoPlugInsDecodeEachPictureOnce) {
  // Measured against the current count, so pictures cached by earlier tests do not matter.
  const int before = BitmapCache::Instance().AddCount();
  OruExpander first;
  // Two pictures for six controls: the background, and one strip shared by all five knobs.
  EXPECT_EQ(BitmapCache::Instance().AddCount(), before + 2);
  OruExpander second;
  EXPECT_EQ(BitmapCache::Instance().AddCount(), before + 2);

  // Control 0 is the background and 1 to 5 are knobs, so the knob cast is tried first.
  auto picture = [](OruExpander& p, int index) {
    auto* control = IEditor::Of(p)->ControlAt(index);
    if (auto* knob = dynamic_cast<IFilmstripKnob*>(control)) return knob->Picture().pixels;
    return dynamic_cast<IPictureControl*>(control)->Picture().pixels;
  };
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(picture(first, i), nullptr);
    // Equal addresses prove that both plug-ins use the same decoded pixels, not equal copies.
    EXPECT_EQ(picture(first, i), picture(second, i));
  }
  EXPECT_NE(picture(first, 0), picture(first, 1));
}

}  // namespace
