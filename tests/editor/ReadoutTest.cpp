#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/IControl.h"
#include "editor/ReadoutFont.h"
#include "editor/bitmap/SysBitmap.h"
#include "tests/editor/EditorTestSupport.h"

namespace {

class Readout : public testing::Test {
protected:
  void SetUp() override {
    plug = std::make_unique<RecordingPlug>();
    editor = BuildExpanderLayout(plug.get());
    plug->AttachEditor(editor);
    Paint(Rect(0, 0, 369, 100));
    rest = Snapshot();
  }

  std::vector<uint8_t> Snapshot() const {
    const SysBitmap& b = *editor->DrawBitmap();
    std::vector<uint8_t> out;
    for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Row(y), b.Row(y) + b.Width() * 4);
    return out;
  }
  void Paint(const Rect& area) { editor->PaintArea(area); }
  // One timer tick: what it repaints.
  Rect Tick() {
    editor->HandleTick();
    Rect area;
    if (editor->CollectDirtyArea(area)) Paint(area);
    return area;
  }
  // Pixels of the picture that differ from the one at rest, as a rectangle.
  Rect ChangedFromRest() const {
    const std::vector<uint8_t> now = Snapshot();
    Rect r;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 369; ++x)
        if (std::memcmp(&now[static_cast<size_t>(y * 369 + x) * 4],
                        &rest[static_cast<size_t>(y * 369 + x) * 4], 4) != 0)
          r = r.Union(Rect(x, y, x + 1, y + 1));
    return r;
  }
  void Type(const char* text) {
    for (const char* p = text; *p; ++p) editor->HandleTextInput(*p);
  }

  std::unique_ptr<RecordingPlug> plug;
  ClockedEditor* editor = nullptr;
  std::vector<uint8_t> rest;
};

// The Threshold knob spans x 163..206, y 31..74.
constexpr int kX = 184, kY = 52;

// The glyph rule is the blit's alpha rule with the text colour as source.
TEST(GlyphText, CoverageCompositesTheColourAndTheClipHolds) {
  MemBitmap atlas(95 * 2, 1);    // cells of 2 x 1
  atlas.PixelAt(2, 0)[3] = 128;  // '!': half cover, then none
  atlas.PixelAt(4, 0)[3] = 255;  // '"': full cover
  const GlyphAtlas font{&atlas, 2, 1};
  MemBitmap dest(8, 1);
  for (int x = 0; x < 8; ++x) std::memset(dest.PixelAt(x, 0), 200, 4);
  const int all[4] = {0, 0, 8, 1};
  DrawGlyphText(font, "!\"\x7f", dest, 0, 0, PixelColour{0, 0, 0}, all);
  EXPECT_EQ(dest.PixelAt(0, 0)[0], 99);   // 0 + 200 * 127 / 256
  EXPECT_EQ(dest.PixelAt(0, 0)[3], 255);  // alpha 200 + 128, at most 255
  EXPECT_EQ(dest.PixelAt(1, 0)[0], 200);  // no cover: unchanged
  EXPECT_EQ(dest.PixelAt(2, 0)[0], 0);    // full cover: the colour
  EXPECT_EQ(dest.PixelAt(4, 0)[0], 200);  // a character outside printable ASCII: a space
  const int left[4] = {0, 0, 6, 1};
  DrawGlyphText(font, "!", dest, 6, 0, PixelColour{0, 0, 0}, left);
  EXPECT_EQ(dest.PixelAt(6, 0)[0], 200);  // clipped away
  EXPECT_EQ(TextWidth(font, "abc"), 6);
}

TEST_F(Readout, TextIsMeasuredInCellsOfTheReadOutFont) {
  Rect r(10, 20, 0, 0);
  ASSERT_TRUE(editor->MeasureText(TextStyle(), "-42.0 dB", r));
  EXPECT_EQ(r, Rect(10, 20, 58, 31));
  const GlyphAtlas font = ReadoutFont(1);
  EXPECT_EQ(font.pixels->Width(), 95 * 6);  // printable ASCII, one cell each
  EXPECT_EQ(font.pixels->Height(), 11);
  EXPECT_EQ(ReadoutFont(3).pixels->Width(), 95 * 18);
}

TEST_F(Readout, HoverShowsTheValueBelowTheKnobAndItGoesOneSecondAfterThePointerLeaves) {
  ASSERT_TRUE(ReadoutFont(1).pixels && ReadoutFont(2).pixels && ReadoutFont(3).pixels);
  EXPECT_EQ(Tick(), Rect());  // at rest nothing repaints

  editor->HandleMouseOver(kX, kY, MouseMods());
  EXPECT_EQ(editor->ReadoutControl(), 3);
  // "0.0 dB": six cells of 6 pixels, 3 on either side, centred under the knob.
  const Rect field(163, 75, 205, 88);
  EXPECT_EQ(editor->ReadoutArea(), field);
  EXPECT_EQ(Tick(), field);  // only the field repaints
  const Rect changed = ChangedFromRest();
  EXPECT_FALSE(changed.Empty());
  EXPECT_EQ(changed.Intersect(field), changed);  // nothing outside it changed
  EXPECT_EQ(Tick(), Rect());

  // Moving within the knob or over the background below keeps it; leaving
  // the editor starts the second.
  editor->HandleMouseOver(kX + 5, kY - 5, MouseMods());
  EXPECT_EQ(Tick(), Rect());
  editor->now = 10000;
  editor->HandleMouseOut();
  editor->now += 999;
  EXPECT_EQ(Tick(), Rect());
  EXPECT_EQ(editor->ReadoutControl(), 3);
  editor->now += 1;
  EXPECT_EQ(Tick(), field);
  EXPECT_EQ(editor->ReadoutControl(), -1);
  EXPECT_EQ(Snapshot(), rest);  // back to the picture at rest, exactly
  EXPECT_TRUE(plug->events.empty());
}

TEST_F(Readout, TheFieldFollowsADragAndMovesWithThePointerToAnotherKnob) {
  editor->HandleMouseDown(kX, kY, MouseMods{true, false, false, false, false});
  Tick();
  const Rect before = editor->ReadoutArea();
  editor->HandleMouseDrag(kX, kY + 60,
                          MouseMods{true, false, false, false, false});  // down to -15.0 dB or so
  char text[64];
  editor->ControlAt(3)->ValueText(text, sizeof text);
  EXPECT_NE(std::string(text), "0.0 dB");
  EXPECT_NE(std::string(text).find(" dB"), std::string::npos);
  const Rect repainted = Tick();
  EXPECT_EQ(repainted, editor->ControlAt(3)->GetRect().Union(before).Union(editor->ReadoutArea()));
  // Released off the knob: it lingers, then goes.
  editor->HandleMouseUp(kX, kY + 60, MouseMods());
  editor->now += IEditor::kReadoutLingerMs;
  Tick();
  EXPECT_EQ(editor->ReadoutControl(), -1);

  // Hovering another knob moves the field at once.
  editor->HandleMouseOver(kX, kY, MouseMods());
  editor->HandleMouseOver(kX - 69, kY, MouseMods());
  EXPECT_EQ(editor->ReadoutControl(), 2);
  // A wheel notch shows it for a second without hover.
  editor->HandleMouseOut();
  editor->now += IEditor::kReadoutLingerMs;
  Tick();
  editor->HandleMouseWheel(kX, kY, MouseMods(), 1);
  EXPECT_EQ(editor->ReadoutControl(), 3);
  editor->now += IEditor::kReadoutLingerMs;
  Tick();
  EXPECT_EQ(editor->ReadoutControl(), -1);
}

// The typed value prompt: how it opens, what is typed, how it ends.
TEST_F(Readout, ThePromptCommitsAcceptedTextAsOneGestureAndChangesNothingOtherwise) {
  MouseMods ctrl;
  ctrl.left = true;
  ctrl.ctrl = true;
  MouseMods alt;
  alt.left = true;
  alt.alt = true;
  const double threshold = plug->ParamAt(2)->Value();
  const struct {
    const char* name;
    bool byAlt;
    const char* typed;
    int end;  // KeyReturn, KeyEscape, or -1: a click elsewhere
    bool commits;
    double plain;
  } cases[] = {
      {"number", false, "-42", KeyReturn, true, -42.0},
      {"with unit", true, " -12.5 db ", KeyReturn, true, -12.5},
      {"beyond the range", true, "-300", KeyReturn, true, -60.0},
      {"refused", false, "abc", KeyReturn, false, threshold},
      {"half a number", true, "-4x", KeyReturn, false, threshold},
      {"Escape", false, "-20", KeyEscape, false, threshold},
      {"a click elsewhere", true, "-20", -1, false, threshold},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plug->ParamAt(2)->SetClamped(threshold);
    editor->ShowParamValue(2, threshold, false);
    plug->events.clear();
    if (c.byAlt) {
      editor->HandleMouseDown(kX, kY, alt);
      editor->HandleMouseUp(kX, kY, MouseMods());
    } else {
      editor->HandleMouseDown(kX, kY, MouseMods{true, false, false, true, false});
      editor->HandleMouseUp(kX, kY, MouseMods());
      editor->HandleDoubleClick(kX, kY, ctrl);
      editor->HandleMouseUp(kX, kY, MouseMods());
    }
    ASSERT_TRUE(editor->EntryOpen());
    EXPECT_EQ(editor->EntryText(), "0.0");  // the value's own text, replaced by what is typed
    EXPECT_EQ(GestureFault(plug->events), "");
    plug->events.clear();
    Type(c.typed);
    EXPECT_TRUE(editor->HandleKeyDown(kX, kY, KeyUp));  // keys stay in the entry
    EXPECT_TRUE(editor->HandleKeyDown(kX, kY, KeyBackspace));
    Type(c.typed + std::strlen(c.typed) - 1);  // Backspace took the last character
    if (c.end >= 0)
      EXPECT_TRUE(editor->HandleKeyDown(kX, kY, c.end));
    else
      editor->HandleMouseDown(10, 10, MouseMods{true, false, false, false, false});
    EXPECT_FALSE(editor->EntryOpen());
    EXPECT_DOUBLE_EQ(plug->ParamAt(2)->Value(), c.plain);
    if (c.commits) {
      ASSERT_EQ(plug->events.size(), 3u);
      EXPECT_EQ(plug->events[0].what, "begin");
      EXPECT_EQ(plug->events[1].what, "set");
      EXPECT_DOUBLE_EQ(plug->events[1].value, plug->ParamAt(2)->ToNormalized(c.plain));
      EXPECT_EQ(plug->events[2].what, "end");
    } else {
      EXPECT_TRUE(plug->events.empty()) << plug->events.size();
    }
    EXPECT_EQ(GestureFault(plug->events), "");
    editor->HandleMouseUp(10, 10, MouseMods());
  }
}

TEST_F(Readout, TheEntryIsDrawnInTheFieldAndKeysGoBackToTheKnobsOnceItCloses) {
  editor->HandleMouseDown(kX, kY, MouseMods{true, false, false, false, true});
  Tick();
  const std::vector<uint8_t> entry = Snapshot();
  Type("-7");
  EXPECT_FALSE(Tick().Empty());
  EXPECT_NE(Snapshot(), entry);
  // Ctrl+double-click on a control without a read-out (the background) opens nothing.
  EXPECT_TRUE(editor->HandleKeyDown(kX, kY, KeyEscape));
  editor->HandleDoubleClick(5, 5, MouseMods{true, false, false, true, false});
  EXPECT_FALSE(editor->EntryOpen());
  // With it closed, Escape is the host's again.
  EXPECT_FALSE(editor->HandleKeyDown(kX, kY, KeyEscape));
  EXPECT_FALSE(editor->HandleTextInput('5'));
}

}  // namespace
