#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "editor/IControl.h"
#include "editor/IPictureControl.h"
#include "editor/IPopupMenu.h"
#include "tests/editor/EditorTestSupport.h"

namespace {

constexpr double kPixel = 1.0 / 172.0;  // one pixel of vertical drag on a 43-pixel knob

MouseMods Left() {
  MouseMods m;
  m.left = true;
  return m;
}
MouseMods Shift() {
  MouseMods m = Left();
  m.shift = true;
  return m;
}
MouseMods Right() {
  MouseMods m;
  m.right = true;
  return m;
}

class ExpanderEditor : public testing::Test {
protected:
  void SetUp() override {
    plug = std::make_unique<RecordingPlug>();
    editor = BuildExpanderLayout(plug.get());
    plug->AttachEditor(editor);
  }
  IControl& Knob(int k) { return *editor->ControlAt(k + 1); }
  double Param(int k) { return plug->ParamAt(k)->ToNormalized(plug->ParamAt(k)->Value()); }
  void ExpectEvents(std::initializer_list<PlugEvent> expected) {
    ASSERT_EQ(plug->events.size(), expected.size());
    size_t i = 0;
    for (const PlugEvent& e : expected) {
      const PlugEvent& got = plug->events[i++];
      SCOPED_TRACE(testing::Message() << "event " << i << " " << got.what);
      EXPECT_EQ(got.what, e.what);
      EXPECT_EQ(got.index, e.index);
      if (e.what == "set") {
        EXPECT_NEAR(got.value, e.value, 1e-12);
      }
      if (e.what == "menu") {
        EXPECT_EQ(got.x, e.x);
        EXPECT_EQ(got.y, e.y);
      }
    }
    plug->events.clear();
  }

  std::unique_ptr<RecordingPlug> plug;  // owns the editor
  ClockedEditor* editor = nullptr;
};

TEST_F(ExpanderEditor, LayoutHoldsBackgroundThenFiveKnobs) {
  ASSERT_EQ(editor->ControlCount(), 6);
  auto* background = dynamic_cast<IPictureControl*>(editor->ControlAt(0));
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->GetRect(), Rect(0, 0, 369, 100));
  EXPECT_EQ(background->ParamIndex(), -1);
  EXPECT_EQ(background->Blend().mode, BlendCopy);
  const double defaults[] = {0.30151, 0.30151, 1.0, 0.10050, 0.70711};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    auto* knob = dynamic_cast<IFilmstripKnob*>(editor->ControlAt(k + 1));
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->GetRect(), Rect(25 + 69 * k, 31, 68 + 69 * k, 74));
    EXPECT_EQ(knob->ParamIndex(), k);
    EXPECT_EQ(knob->Blend().mode, BlendAlpha);
    EXPECT_EQ(knob->Picture().frameCount, 43);
    EXPECT_EQ(knob->Picture().pixels, editor->LoadBitmapResource(102, "x.png", 43).pixels);
    EXPECT_NEAR(knob->Value(), defaults[k], 1e-5);
    EXPECT_EQ(knob->DefaultValue(), knob->Value());
  }
  EXPECT_NE(editor->DrawBitmap(), nullptr);
}

TEST_F(ExpanderEditor, HitTestFollowsTheKnobRectangles) {
  const struct {
    int x, y, index;
  } cases[] = {{24, 50, 0},  {68, 50, 0},   {25, 31, 1},  {67, 73, 1},  {67, 74, 0},
               {150, 50, 0}, {163, 50, 3},  {301, 31, 5}, {343, 73, 5}, {344, 50, 0},
               {0, 0, 0},    {369, 50, -1}, {-1, 0, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(editor->ControlIndexAt(c.x, c.y, false), c.index) << c.x << "," << c.y;
}

TEST_F(ExpanderEditor, DragSendsBeginEveryStepAndEnd) {
  const double start = Knob(0).Value();
  editor->HandleMouseDown(40, 50, Left());
  editor->HandleMouseDrag(40, 49, Left());   // one pixel up
  editor->HandleMouseDrag(40, 49, Left());   // no movement: no step
  editor->HandleMouseDrag(40, 48, Shift());  // finer with shift
  editor->HandleMouseDrag(40, 51, Left());   // three pixels down
  const double expected = start + kPixel + kPixel / 10 - 3 * kPixel;
  editor->HandleMouseUp(200, 90, Left());  // released away from the knob
  ExpectEvents({{"begin", 0},
                {"set", 0, start + kPixel},
                {"set", 0, start + kPixel + kPixel / 10},
                {"set", 0, expected},
                {"end", 0}});
  EXPECT_NEAR(Knob(0).Value(), expected, 1e-12);
  EXPECT_NEAR(Param(0), expected, 1e-9);
  EXPECT_EQ(editor->CaptureIndex(), -1);
}

TEST_F(ExpanderEditor, DragClampsAndTurnsBackAtOnce) {
  editor->HandleMouseDown(180, 50, Left());  // Threshold, already at 1.0
  editor->HandleMouseDrag(180, -500, Left());
  EXPECT_EQ(Knob(2).Value(), 1.0);
  editor->HandleMouseDrag(180, -499, Left());
  EXPECT_NEAR(Knob(2).Value(), 1.0 - kPixel, 1e-12);
  editor->HandleMouseDrag(240, -499, Left());  // sideways changes nothing
  EXPECT_NEAR(Knob(2).Value(), 1.0 - kPixel, 1e-12);
  editor->HandleMouseDrag(240, 5000, Left());
  EXPECT_EQ(Knob(2).Value(), 0.0);
  EXPECT_EQ(plug->ParamAt(2)->Value(), -60.0);
  editor->HandleMouseUp(240, 5000, Left());
  EXPECT_EQ(plug->events.back().what, "end");
}

TEST_F(ExpanderEditor, DoubleClickRestoresTheFirstValue) {
  const double initial = Knob(3).Value();
  editor->HandleMouseDown(250, 50, Left());
  editor->HandleMouseDrag(250, 10, Left());
  editor->HandleMouseUp(250, 10, Left());
  plug->events.clear();
  ASSERT_NE(Knob(3).Value(), initial);

  editor->HandleMouseDown(250, 50, Left());
  editor->HandleMouseUp(250, 50, Left());
  EXPECT_FALSE(editor->HandleDoubleClick(250, 50, Left()));
  editor->HandleMouseUp(250, 50, Left());
  // The double click's edit is a gesture of its own; the release ends nothing more.
  ExpectEvents({{"begin", 3}, {"end", 3}, {"begin", 3}, {"set", 3, initial}, {"end", 3}});
  EXPECT_EQ(Knob(3).Value(), initial);
  EXPECT_NEAR(plug->ParamAt(3)->Value(), 2.0, 1e-9);
}

TEST_F(ExpanderEditor, WheelBurstsShareOneGestureUntilSomethingEndsThem) {
  const double start = Knob(1).Value();
  MouseMods shift;
  shift.shift = true;
  // Notches less than 150 ms apart over Release: one gesture, still open at
  // a tick 149 ms after the last one, ended by the next.
  editor->HandleMouseWheel(110, 50, MouseMods(), 1);
  editor->now = 100;
  editor->HandleMouseWheel(110, 50, shift, -2);
  editor->now = 249;
  editor->HandleTick();
  EXPECT_EQ(editor->GestureParam(), 1);
  editor->now = 250;
  editor->HandleTick();
  ExpectEvents({{"begin", 1}, {"set", 1, start + 0.01}, {"set", 1, start + 0.008}, {"end", 1}});

  // Ended by another control, then by a press, then by a notch after a pause.
  editor->now = 1000;
  editor->HandleMouseWheel(110, 50, MouseMods(), 1);
  editor->HandleMouseWheel(180, 50, MouseMods(), 1);  // Threshold at 1.0 stays there: no edit
  editor->HandleMouseDown(40, 50, Left());
  editor->HandleMouseUp(40, 50, Left());
  editor->HandleMouseWheel(180, 50, MouseMods(), -1);
  editor->now = 1150;
  editor->HandleMouseWheel(180, 50, MouseMods(), -1);
  ExpectEvents({{"begin", 1},
                {"set", 1, start + 0.018},
                {"end", 1},
                {"begin", 2},
                {"end", 2},
                {"begin", 0},
                {"end", 0},
                {"begin", 2},
                {"set", 2, 0.99},
                {"end", 2},
                {"begin", 2},
                {"set", 2, 0.98}});

  // A closing window ends the burst; the background takes no gesture.
  editor->FinishGestures();
  ExpectEvents({{"end", 2}});
  editor->HandleMouseWheel(150, 50, MouseMods(), 3);
  EXPECT_TRUE(plug->events.empty());
}

TEST_F(ExpanderEditor, EveryEditPathLiesInsideAGestureOfItsParameter) {
  // Drags, wheel bursts, double clicks and menu presses mixed; the release
  // after a host menu has no gesture to end.
  editor->HandleMouseWheel(40, 50, MouseMods(), 1);
  editor->HandleMouseDown(110, 50, Left());
  editor->HandleMouseWheel(110, 50, MouseMods(), 1);  // joins the press
  editor->HandleMouseDrag(110, 40, Left());
  editor->HandleMouseUp(110, 40, Left());
  editor->HandleMouseWheel(250, 50, MouseMods(), -1);
  editor->HandleMouseDown(250, 50, Left());
  editor->HandleMouseUp(250, 50, Left());
  editor->HandleDoubleClick(250, 50, Left());
  editor->HandleMouseUp(250, 50, Left());
  editor->HandleMouseWheel(320, 50, MouseMods(), 1);
  editor->HandleMouseDown(320, 40, Right());
  editor->HandleMouseUp(320, 40, Right());
  editor->HandleDoubleClick(40, 50, Left());
  size_t sets = 0;
  for (const PlugEvent& e : plug->events) sets += e.what == "set";
  EXPECT_EQ(sets, 7u);
  EXPECT_EQ(GestureFault(plug->events), "");
}

TEST_F(ExpanderEditor, RightPressOpensTheHostMenuAndNeverReachesTheKnob) {
  const double before = Knob(4).Value();
  editor->HandleMouseDown(320, 40, Right());
  editor->HandleMouseDrag(320, 10, Right());  // no capture: nothing
  EXPECT_EQ(Knob(4).Value(), before);
  ExpectEvents({{"menu", 4, 0.0, 320, 40}});
  // Without capture the release goes to the knob under the pointer; no
  // gesture began, so none ends.
  editor->HandleMouseUp(320, 40, Right());
  EXPECT_TRUE(plug->events.empty());
  // On the background a right press reaches the picture, which does nothing.
  editor->HandleMouseDown(150, 50, Right());
  editor->HandleMouseUp(150, 50, Right());
  EXPECT_TRUE(plug->events.empty());
}

TEST_F(ExpanderEditor, ClicksOffTheKnobsSendNothing) {
  for (const auto& p : {std::make_pair(150, 50), std::make_pair(24, 50), std::make_pair(500, 500)}) {
    editor->HandleMouseDown(p.first, p.second, Left());
    editor->HandleMouseDrag(p.first, p.second - 20, Left());
    editor->HandleMouseUp(p.first, p.second - 20, Left());
    EXPECT_FALSE(editor->HandleDoubleClick(p.first, p.second, Left()));
  }
  EXPECT_TRUE(plug->events.empty());
  EXPECT_FALSE(editor->HandleKeyDown(150, 50, KeyUp));
  EXPECT_FALSE(editor->HandleKeyDown(500, 50, KeyUp));
  EXPECT_TRUE(plug->events.empty());
}

TEST_F(ExpanderEditor, StepKeysEditTheKnobUnderThePointerOrTheOneClickedLast) {
  const double start = Knob(0).Value();
  struct Case {
    int key;
    bool shift;
    double want;  // the value after the key, from start
  };
  const Case cases[] = {{KeyUp, false, start + 0.01},
                        {KeyUp, true, start + 0.011},
                        {KeyDown, true, start + 0.01},
                        {KeyPageUp, false, start + 0.11},
                        {KeyPageDown, false, start + 0.01},
                        {KeyEnd, false, 1.0},
                        {KeyHome, false, 0.0},
                        {KeyDelete, false, start},
                        {KeyEnd, false, 1.0},
                        {KeyBackspace, false, start}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(editor->HandleKeyDown(40, 50, c.key, c.shift));
    ExpectEvents({{"begin", 0}, {"set", 0, c.want}, {"end", 0}});
  }
  // At its end already: taken, nothing sent. Other keys stay with the host.
  EXPECT_TRUE(editor->HandleKeyDown(40, 50, KeyHome));
  plug->events.clear();
  EXPECT_TRUE(editor->HandleKeyDown(40, 50, KeyHome));
  EXPECT_FALSE(editor->HandleKeyDown(40, 50, KeySpace));
  EXPECT_FALSE(editor->HandleKeyDown(40, 50, KeyLetterA));
  EXPECT_TRUE(plug->events.empty());

  // Off the knobs, keys go to the knob clicked last, until the background is clicked.
  editor->HandleMouseDown(180, 50, Left());
  editor->HandleMouseUp(180, 50, Left());
  plug->events.clear();
  EXPECT_TRUE(editor->HandleKeyDown(150, 50, KeyDown));
  ExpectEvents({{"begin", 2}, {"set", 2, Knob(2).Value()}, {"end", 2}});
  editor->HandleMouseDown(150, 50, Left());
  editor->HandleMouseUp(150, 50, Left());
  EXPECT_FALSE(editor->HandleKeyDown(150, 50, KeyDown));
  EXPECT_TRUE(plug->events.empty());

  // A key in the middle of a wheel burst ends the burst first.
  editor->HandleMouseWheel(40, 50, MouseMods(), 1);
  EXPECT_TRUE(editor->HandleKeyDown(40, 50, KeyUp));
  ASSERT_EQ(plug->events.size(), 6u);
  EXPECT_EQ(plug->events[2].what, "end");
  EXPECT_EQ(plug->events[3].what, "begin");
  EXPECT_EQ(plug->events.back().what, "end");
}

// ---- values from the plug-in and repainting ----

TEST_F(ExpanderEditor, PushedValuesMarkDirtyOnlyWhenTheyChange) {
  Rect area;
  editor->PaintArea(Rect(0, 0, 369, 100));
  ASSERT_FALSE(editor->CollectDirtyArea(area));

  editor->ShowParamValue(0, Knob(0).Value(), true);  // same value: stays clean
  editor->ShowParamValue(7, 0.5, true);              // nobody shows parameter 7
  EXPECT_FALSE(editor->CollectDirtyArea(area));

  editor->ShowParamValue(0, 25.75, false);  // plain: 0.5 on the knob
  editor->ShowParamValue(4, -1.0, false);   // sqrt(3/4)
  EXPECT_NEAR(Knob(0).Value(), 0.5, 1e-12);
  EXPECT_NEAR(Knob(4).Value(), std::sqrt(0.75), 1e-12);
  EXPECT_NE(Knob(0).DefaultValue(), 0.5);  // the default stays the first value
  ASSERT_TRUE(editor->CollectDirtyArea(area));
  EXPECT_EQ(area, Rect(25, 31, 344, 74));

  // A pushed change is drawn at two successive passes, then the knob is clean.
  editor->PaintArea(area);
  area = Rect();
  ASSERT_TRUE(editor->CollectDirtyArea(area));
  EXPECT_EQ(area, Rect(25, 31, 344, 74));
  editor->PaintArea(area);
  area = Rect();
  EXPECT_FALSE(editor->CollectDirtyArea(area));
  EXPECT_TRUE(plug->events.empty());  // values from the plug-in never echo back
}

TEST_F(ExpanderEditor, PaintOutsideEveryControlPresentsAndCleans) {
  editor->ShowParamValue(1, 0.9, true);
  const int presents = editor->PresentCount();
  // (400, 0, 420, 10) meets no control, the background included.
  EXPECT_TRUE(editor->PaintArea(Rect(400, 0, 420, 10)));
  EXPECT_EQ(editor->PresentCount(), presents + 1);
  EXPECT_EQ(editor->LastPresented(), Rect(400, 0, 420, 10));
  EXPECT_TRUE(Knob(1).Dirty());  // redrawAgain keeps it for one more pass
  editor->PaintArea(Rect(400, 0, 420, 10));
  Rect area;
  EXPECT_FALSE(editor->CollectDirtyArea(area));
}

TEST(Editor, EmptyEditorPaintsNothing) {
  IEditorHeadless editor(nullptr, 10, 10, 25);
  editor.PrepareDrawing();
  EXPECT_TRUE(editor.PaintArea(Rect(0, 0, 10, 10)));
  EXPECT_EQ(editor.PresentCount(), 0);
}

// ---- control behaviour the editor does not reach through gestures ----

class PlainControl : public IControl {
public:
  using IControl::IControl;
  bool Draw(IEditor&) override { return true; }
};

TEST(Control, FirstValueBecomesTheDefaultAndDoubleClickNeedsOne) {
  RecordingPlug plug;
  PlainControl c(&plug, Rect(0, 0, 10, 10), 0, BlendSpec());
  c.MouseDoubleClick(1, 1, MouseMods());  // no default yet: nothing
  EXPECT_TRUE(plug.events.empty());
  EXPECT_EQ(c.Value(), 0.0);
  c.ReceiveValue(0.25);
  EXPECT_EQ(c.Value(), 0.25);
  EXPECT_EQ(c.DefaultValue(), 0.25);
  EXPECT_FALSE(c.RedrawAgain());  // first value: no extra pass
}

TEST(Control, GrayingHidingAndClamping) {
  RecordingPlug plug;
  PlainControl c(&plug, Rect(0, 0, 10, 10), -1, BlendSpec{BlendAlpha, 0.6f});
  c.SetGrayed(true);
  EXPECT_EQ(c.Blend().weight, 0.25f);
  c.SetGrayed(false);
  EXPECT_EQ(c.Blend().weight, 1.0f);
  c.MarkClean();
  c.SetHidden(true);
  EXPECT_TRUE(c.Dirty());
  EXPECT_TRUE(c.RedrawAgain());

  c.SetClamp(0.2, 0.8);
  c.SetValue(0.9);
  c.MarkDirty(true);  // no parameter: clamps, pushes nothing
  EXPECT_EQ(c.Value(), 0.8);
  c.SetValue(std::nan(""));
  c.MarkDirty(false);
  EXPECT_EQ(c.Value(), 0.2);
  EXPECT_TRUE(plug.events.empty());
}

TEST(Control, FrameForValue) {
  const struct {
    double v;
    int frame;
  } cases[] = {{0.0, 1},  {0.0119, 1}, {0.0120, 2},   {0.5, 22},    {1.0, 43},
               {-3.0, 1}, {7.0, 43},   {0.30151, 14}, {0.10050, 5}, {0.70711, 31}};
  for (const auto& c : cases) EXPECT_EQ(IControl::FrameForValue(c.v, 43), c.frame) << c.v;
  EXPECT_EQ(IControl::FrameForValue(std::nan(""), 43), 1);
  EXPECT_EQ(IControl::FrameForValue(0.7, 1), 1);
}

class Label : public ITextLabel {
public:
  using ITextLabel::ITextLabel;
  bool Draw(IEditor&) override { return true; }
};

TEST(Control, PushedEditsUpdateTheLabels) {
  RecordingPlug plug;
  Label value(nullptr, Rect(0, 0, 1, 1), -1, BlendSpec());
  Label name(nullptr, Rect(0, 0, 1, 1), -1, BlendSpec());
  PlainControl c(&plug, Rect(0, 0, 10, 10), 0, BlendSpec());
  c.valueLabel = &value;
  c.nameLabel = &name;
  c.SetValue(0.5);
  c.MarkDirty(true);
  EXPECT_EQ(value.Text(), "25.8 ms");
  EXPECT_EQ(name.Text(), "Attack");
  value.MarkClean();
  c.MarkDirty(true);  // same text: the label stays clean
  EXPECT_FALSE(value.Dirty());
}

}  // namespace

// ---- value prompts (switched off in this editor, but part of every control) ----

class PromptingEditor : public IEditorHeadless {
public:
  using IEditorHeadless::IEditorHeadless;
  IPopupMenu* ShowPopupMenu(IPopupMenu* menu, const Rect& rect) override {
    shownRect = rect;
    for (int i = 0; i < menu->ItemCount(); ++i) {
      entries.push_back(menu->ItemAt(i).text);
      if (menu->ItemAt(i).flags & IPopupMenu::ItemChecked) checked = i;
    }
    menu->chosenItem = choose;
    return choose >= 0 ? menu : nullptr;
  }
  void ShowTextEntry(IControl* control, const TextStyle&, const Rect& rect, const char* text,
                     IPluginParameter* param) override {
    entryControl = control;
    entryParam = param;
    shownRect = rect;
    entryText = text;
  }
  int choose = -1;
  Rect shownRect;
  std::vector<std::string> entries;
  int checked = -1;
  IControl* entryControl = nullptr;
  IPluginParameter* entryParam = nullptr;
  std::string entryText;
};

TEST(ControlPrompt, ListParameterPromptsWithAMenu) {
  RecordingPlug plug;
  IPluginParameter* mode = plug.ParamAt(3);
  mode->SetupList("Mode", 3, 1);
  mode->AddDisplayText(2, "hard");
  mode->AddDisplayText(0, "off");
  mode->AddDisplayText(1, "soft");
  PromptingEditor editor(&plug, 100, 100, 25);
  auto* knob = new PlainControl(&plug, Rect(10, 10, 53, 53), 3, BlendSpec());
  knob->SetPromptDisabled(false);
  editor.AddControl(knob);
  knob->ReceiveValue(0.5);

  editor.choose = 2;
  knob->MouseDown(20, 20, Right());
  EXPECT_EQ(editor.shownRect, Rect(10, 10, 53, 53));  // display texts: over the control
  EXPECT_EQ(editor.entries, (std::vector<std::string>{"off", "soft", "hard"}));
  EXPECT_EQ(editor.checked, 1);
  EXPECT_EQ(knob->Value(), 1.0);
  ASSERT_EQ(plug.events.size(), 3u);
  EXPECT_EQ(plug.events[1].value, 1.0);
  EXPECT_EQ(GestureFault(plug.events), "");
  EXPECT_EQ(mode->Value(), 2.0);

  editor.choose = -1;  // dismissed: nothing changes
  knob->MouseDown(20, 20, Right());
  EXPECT_EQ(plug.events.size(), 3u);
}

TEST(ControlPrompt, NumericParameterPromptsWithATextBox) {
  RecordingPlug plug;
  PromptingEditor editor(&plug, 100, 100, 25);
  auto* knob = new PlainControl(&plug, Rect(25, 31, 68, 74), 0, BlendSpec());
  editor.AddControl(knob);
  knob->ReceiveValue(plug.ParamAt(0)->ToNormalized(10.0));

  knob->MouseDown(30, 40, Right());  // prompts are off by default
  EXPECT_EQ(editor.entryControl, nullptr);

  knob->SetPromptDisabled(false);
  knob->MouseDown(30, 40, Left());  // only the right button prompts
  EXPECT_EQ(editor.entryControl, nullptr);
  knob->MouseDown(30, 40, Right());
  ASSERT_EQ(editor.entryControl, knob);
  EXPECT_EQ(editor.entryParam, plug.ParamAt(0));
  EXPECT_EQ(editor.entryText, "10.0");
  EXPECT_EQ(editor.shownRect, Rect(31, 44, 61, 60));  // 30 x 16 around (46, 52)

  editor.CommitTextEntry(knob, plug.ParamAt(0), "25.75");
  EXPECT_DOUBLE_EQ(knob->Value(), 0.5);
  editor.CommitTextEntry(knob, plug.ParamAt(0), "25.75");  // same value: not pushed again
  editor.CommitTextEntry(knob, plug.ParamAt(0), "5000");   // clamped into the range
  EXPECT_EQ(knob->Value(), 1.0);
  // Each commit that changes the value is a gesture of its own.
  ASSERT_EQ(plug.events.size(), 6u);
  EXPECT_DOUBLE_EQ(plug.events[1].value, 0.5);
  EXPECT_EQ(plug.events[4].value, 1.0);
  EXPECT_EQ(GestureFault(plug.events), "");
}
