#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "editor/bitmap/SysBitmap.h"
#include "tests/editor/EditorTestSupport.h"

namespace {

// Host automation pushes values on the audio thread while the window thread
// collects and paints; afterwards the last pushed value must be on screen.
TEST(EditorThreads, ValuesPushedDuringPaintingAreNeverLost) {
  RecordingPlug plug;
  IEditorHeadless* editor = BuildExpanderLayout(&plug);
  plug.AttachEditor(editor);

  constexpr int kPushes = 20000;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (int i = 0; i < kPushes; ++i) {
      const double v = (i % 43) / 42.0;
      for (int k = 0; k < 5; ++k) editor->ShowParamValue(k, v, true);
    }
    editor->ShowParamValue(2, 0.5, true);
    done = true;
  });
  int passes = 0;
  while (!done || passes < 1) {
    Rect area;
    if (editor->CollectDirtyArea(area)) editor->PaintArea(area);
    ++passes;
  }
  audio.join();

  // Whatever interleaving happened, the last push left Threshold dirty or
  // already drawn at 0.5; the passes below must end on its frame.
  for (int i = 0; i < 3; ++i) {
    Rect area;
    if (editor->CollectDirtyArea(area)) editor->PaintArea(area);
  }
  Rect area;
  EXPECT_FALSE(editor->CollectDirtyArea(area));
  EXPECT_EQ(editor->ControlAt(3)->Value(), 0.5);

  // Paint the Threshold knob's frame 22 alone into a fresh context and compare.
  RecordingPlug reference;
  IEditorHeadless* expected = BuildExpanderLayout(&reference);
  reference.AttachEditor(expected);
  expected->ShowParamValue(2, 0.5, true);
  expected->PaintArea(Rect(0, 0, 369, 100));
  for (int y = 31; y < 74; ++y)
    ASSERT_EQ(
        std::memcmp(editor->DrawBitmap()->PixelAt(163, y), expected->DrawBitmap()->PixelAt(163, y), 43 * 4),
        0)
        << "row " << y;
}

}  // namespace
