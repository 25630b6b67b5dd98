// OruGate's editor without a window: its layout over the parameters, its
// switches' steps and gestures, its meters' ballistics, marks, scale and
// repaints on a clock of the test's, and what the audio thread publishes for
// them, through the plug-in's own process call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "editor/IFilmstripKnob.h"
#include "editor/IGainReductionMeter.h"
#include "editor/ILevelMeter.h"
#include "editor/ILightControl.h"
#include "editor/IPictureControl.h"
#include "editor/ISwitchControl.h"
#include "editor/PngResource.h"
#include "gate/GateEditor.h"
#include "gate/GateIdentity.h"
#include "gate/GateMeters.h"
#include "gate/GateParams.h"
#include "gate/OruGate.h"
#include "tests/editor/EditorTestSupport.h"
#include "tools/host/Host.h"

namespace {

namespace P = OruGateParams;

// The gate, recording what its editor tells the host.
class RecordingGate : public OruGate {
public:
  void BeginParamEdit(int32_t index) override { events.push_back({"begin", index, 0.0, 0, 0}); }
  void ReportParamEdit(int32_t index, double normalized) override {
    events.push_back({"set", index, normalized, 0, 0});
  }
  void EndParamEdit(int32_t index) override { events.push_back({"end", index, 0.0, 0, 0}); }
  std::vector<PlugEvent> events;
};

template <class T>
std::vector<T*> ControlsOf(const IEditor& editor) {
  std::vector<T*> found;
  for (int i = 0; i < editor.ControlCount(); ++i)
    if (auto* c = dynamic_cast<T*>(editor.ControlAt(i))) found.push_back(c);
  return found;
}

Rect Centre(const Rect& r) { return Rect((r.left + r.right) / 2, (r.top + r.bottom) / 2, 0, 0); }

// The gate's layout on a clocked context of the test's, with the gate's values
// and a meter record of the test's.
struct ClockedGateEditor {
  ClockedGateEditor() : editor(&gate, GateEditor::kWidth, GateEditor::kHeight, GateEditor::kFrameRate) {
    GateEditor::LayOut(editor, &gate, meters);
    for (int i = 0; i < P::kCount; ++i)
      editor.ShowParamValue(i, gate.ParamAt(i)->ToNormalized(gate.ParamAt(i)->Value()), true);
    editor.PrepareDrawing();
    editor.PaintArea(Rect(0, 0, GateEditor::kWidth, GateEditor::kHeight));
    level = ControlsOf<ILevelMeter>(editor).at(0);
    gain = ControlsOf<IGainReductionMeter>(editor).at(0);
    light = ControlsOf<ILightControl>(editor).at(0);
  }
  // One tick 40 ms on, after a block published these values (none: no block).
  void Tick(bool publish, float keyDb = 0, float gainDb = 0, bool open = false) {
    editor.now += 40;
    if (publish) meters.Publish(keyDb, gainDb, open);
    editor.HandleTick();
  }
  void SetParam(int index, double plain) {
    gate.ParamAt(index)->SetClamped(plain);
    editor.ShowParamValue(index, plain, false);
  }
  Rect Dirty() {
    Rect area;
    editor.CollectDirtyArea(area);
    editor.PaintArea(area);
    return area;
  }

  RecordingGate gate;
  GateMeters meters;
  ClockedEditor editor;
  ILevelMeter* level = nullptr;
  IGainReductionMeter* gain = nullptr;
  ILightControl* light = nullptr;
};

TEST(GateEditor, EveryParameterHasOneControlOfItsKindAndEveryPictureIsTheModules) {
  OruGate gate;
  IEditor* editor = IEditor::Of(gate);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Width(), 600);
  EXPECT_EQ(editor->Height(), 220);
  const Rect whole(0, 0, 600, 220);
  std::vector<int> knobs(P::kCount), switches(P::kCount);
  std::vector<Rect> bound;
  for (int i = 1; i < editor->ControlCount(); ++i) {
    const IControl* c = editor->ControlAt(i);
    EXPECT_EQ(c->GetRect().Intersect(whole), c->GetRect()) << "control " << i << " leaves the editor";
    if (auto* k = dynamic_cast<const IFilmstripKnob*>(c)) {
      ++knobs.at(static_cast<size_t>(k->ParamIndex()));
      EXPECT_NE(k->Picture().pixels, nullptr);
      EXPECT_EQ(k->GetRect().Width(), 43);
    } else if (auto* s = dynamic_cast<const ISwitchControl*>(c)) {
      ++switches.at(static_cast<size_t>(s->ParamIndex()));
      EXPECT_EQ(s->EntryCount(), gate.ParamAt(s->ParamIndex())->DisplayTextCount());
    }
    if (c->ParamIndex() >= 0) {
      for (const Rect& r : bound) EXPECT_FALSE(r.Intersect(c->GetRect()).Width() > 0) << "control " << i;
      bound.push_back(c->GetRect());
      // Each shows its parameter's default.
      const IPluginParameter* p = gate.ParamAt(c->ParamIndex());
      EXPECT_DOUBLE_EQ(c->Value(), p->ToNormalized(P::kParamDefs[c->ParamIndex()].defaultValue));
    }
  }
  for (int i = 0; i < P::kCount; ++i) {
    const bool list = P::kParamDefs[i].entries != nullptr;
    EXPECT_EQ(knobs[static_cast<size_t>(i)], list ? 0 : 1) << P::kParamDefs[i].name;
    EXPECT_EQ(switches[static_cast<size_t>(i)], list ? 1 : 0) << P::kParamDefs[i].name;
  }
  EXPECT_EQ(ControlsOf<ILevelMeter>(*editor).size(), 1u);
  EXPECT_EQ(ControlsOf<IGainReductionMeter>(*editor).size(), 1u);
  EXPECT_EQ(ControlsOf<ILightControl>(*editor).size(), 1u);
  // Drawn whole, no control draws from a picture that failed to load.
  editor->PaintArea(whole);
  const auto* background = dynamic_cast<const IPictureControl*>(editor->ControlAt(0));
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->GetRect(), whole);
  for (const IMeterControl* m : ControlsOf<IMeterControl>(*editor)) EXPECT_FALSE(m->GetRect().Empty());
}

// High-density screens draw from the same pictures at 2x and 3x (numbered
// the 1x number plus 1000 times the scale), each exactly that much larger.
TEST(GateEditor, EveryPictureHasItsTwoAndThreeTimesLargerSets) {
  namespace I = OruGateIdentity;
  const int ids[] = {I::kBackgroundId, I::kKnobId,  I::kSwitchId, I::kLevelMeterId,
                     I::kGainMeterId,  I::kMarksId, I::kLightId};
  for (int id : ids) {
    SCOPED_TRACE(id);
    auto one = LoadPngFromModule(nullptr, id, "x.png");
    ASSERT_TRUE(one);
    for (int s : {2, 3}) {
      auto scaled = LoadPngFromModule(nullptr, IEditor::ScaledResourceId(id, s), "x.png");
      ASSERT_TRUE(scaled) << s;
      EXPECT_EQ(scaled->Width(), s * one->Width());
      EXPECT_EQ(scaled->Height(), s * one->Height());
    }
  }
}

TEST(GateEditor, AClickStepsASwitchToTheNextEntryAsOneGestureWrappingAfterTheLast) {
  ClockedGateEditor g;
  for (ISwitchControl* s : ControlsOf<ISwitchControl>(g.editor)) {
    const int p = s->ParamIndex();
    SCOPED_TRACE(P::kParamDefs[p].name);
    const Rect at = Centre(s->GetRect());
    MouseMods left;
    left.left = true;
    g.gate.events.clear();
    // Two entries: a click to the second, one back to the first, then a
    // double click (press, release, double click, release) steps twice.
    for (int click = 0; click < 2; ++click) {
      g.editor.HandleMouseDown(at.left, at.top, left);
      g.editor.HandleMouseUp(at.left, at.top, MouseMods());
    }
    g.editor.HandleMouseDown(at.left, at.top, left);
    g.editor.HandleMouseUp(at.left, at.top, MouseMods());
    EXPECT_TRUE(g.editor.HandleDoubleClick(at.left, at.top, left));
    g.editor.HandleMouseUp(at.left, at.top, MouseMods());
    EXPECT_EQ(GestureFault(g.gate.events), "");
    ASSERT_EQ(g.gate.events.size(), 12u);
    const double want[] = {1.0, 0.0, 1.0, 0.0};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(g.gate.events[static_cast<size_t>(3 * i)].what, "begin");
      EXPECT_EQ(g.gate.events[static_cast<size_t>(3 * i + 1)].index, p);
      EXPECT_EQ(g.gate.events[static_cast<size_t>(3 * i + 1)].value, want[i]) << i;
    }
    EXPECT_EQ(g.gate.ParamAt(p)->Value(), 0.0);

    // Wheel and keys over it: one entry at a time, no wrap, one gesture each;
    // nothing is sent at an end.
    g.gate.events.clear();
    g.editor.HandleMouseWheel(at.left, at.top, MouseMods(), 1);
    g.editor.now += 1000;
    g.editor.HandleTick();
    g.editor.HandleMouseWheel(at.left, at.top, MouseMods(), 1);
    g.editor.now += 1000;
    g.editor.HandleTick();
    EXPECT_TRUE(g.editor.HandleKeyDown(at.left, at.top, KeyHome));
    EXPECT_TRUE(g.editor.HandleKeyDown(at.left, at.top, KeyDown));
    EXPECT_TRUE(g.editor.HandleKeyDown(at.left, at.top, KeySpace));
    EXPECT_TRUE(g.editor.HandleKeyDown(at.left, at.top, KeyBackspace));
    EXPECT_EQ(GestureFault(g.gate.events), "");
    std::vector<double> sent;
    for (const PlugEvent& e : g.gate.events)
      if (e.what == "set") sent.push_back(e.value);
    EXPECT_EQ(sent, (std::vector<double>{1.0, 0.0, 1.0, P::kParamDefs[p].defaultValue}));
    EXPECT_EQ(s->Entry(), static_cast<int>(P::kParamDefs[p].defaultValue));
  }
}

TEST(GateEditor, MetersRiseAtOnceHoldASecondFallTwentyDbASecondAndRestWhenBlocksStop) {
  ClockedGateEditor g;
  g.Dirty();
  const Rect meters = g.level->GetRect().Union(g.gain->GetRect()).Union(g.light->GetRect());
  // At rest before any block.
  g.Tick(false);
  EXPECT_EQ(g.level->LitSegments(), 0);
  EXPECT_EQ(g.gain->LitSegments(), 0);
  EXPECT_FALSE(g.light->On());

  // A block: the key at -20 dBFS, 30 dB of reduction (range -80), open.
  g.Tick(true, -20.0f, -30.0f, true);
  g.Tick(true, -20.0f, -30.0f, true);
  EXPECT_DOUBLE_EQ(g.level->ShownDb(), -20.0);
  EXPECT_EQ(g.level->LitSegments(), 23);  // 120 pixels of 4-pixel segments for 80 dB: 0.75 * 30
  EXPECT_EQ(g.gain->LitSegments(), 11);   // 30 / 80 of 30 segments
  EXPECT_TRUE(g.light->On());
  const Rect repainted = g.Dirty();
  EXPECT_EQ(repainted.Union(meters), meters) << "only the meters repaint";

  // Quieter blocks: the peaks hold for a second, then fall at 20 dB/s.
  const int64_t peakAt = g.editor.now;
  while (g.editor.now - peakAt < 960) g.Tick(true, -70.0f, 0.0f, false);
  EXPECT_DOUBLE_EQ(g.level->ShownDb(), -20.0);
  EXPECT_DOUBLE_EQ(g.gain->ShownReductionDb(), 30.0);
  EXPECT_FALSE(g.light->On());  // the light has no hold
  while (g.editor.now - peakAt < 1500) g.Tick(true, -70.0f, 0.0f, false);
  const double fallen = 20.0 * static_cast<double>(g.editor.now - peakAt - 1000) / 1000.0;
  EXPECT_NEAR(g.level->ShownDb(), -20.0 - fallen, 1e-9);
  EXPECT_NEAR(g.gain->ShownReductionDb(), 30.0 - fallen, 1e-9);
  while (g.editor.now - peakAt < 4000) g.Tick(true, -70.0f, 0.0f, false);
  EXPECT_DOUBLE_EQ(g.level->ShownDb(), -70.0);  // never below the reading
  EXPECT_DOUBLE_EQ(g.gain->ShownReductionDb(), 0.0);

  // Blocks stop: after the quiet time everything rests, and repaints once.
  g.Tick(true, -10.0f, -6.0f, true);
  g.Dirty();
  g.Tick(false);
  EXPECT_GT(g.level->LitSegments(), 0);
  for (int t = 0; t < IMeterControl::kQuietMs / 40; ++t) g.Tick(false);
  EXPECT_EQ(g.level->LitSegments(), 0);
  EXPECT_EQ(g.gain->LitSegments(), 0);
  EXPECT_FALSE(g.light->On());
  EXPECT_FALSE(g.Dirty().Empty());
  g.Tick(false);
  EXPECT_TRUE(g.Dirty().Empty()) << "nothing changes at rest";
}

TEST(GateEditor, TheMarksFollowTheThresholdsAndTheReductionScaleTheRange) {
  ClockedGateEditor g;
  EXPECT_NEAR(g.level->MarkDb(0), -40.0, 1e-9);  // the defaults: open at -40, close 3 dB below
  EXPECT_NEAR(g.level->MarkDb(1), -43.0, 1e-9);
  g.Dirty();
  g.SetParam(P::kThreshold, -25.0);
  g.SetParam(P::kHysteresis, 10.0);
  EXPECT_NEAR(g.level->MarkDb(0), -25.0, 1e-9);
  EXPECT_NEAR(g.level->MarkDb(1), -35.0, 1e-9);
  EXPECT_TRUE(g.level->NeedsDraw());
  // A drag on the Threshold knob moves them as it goes, not only once the host echoes it.
  g.Dirty();
  for (IFilmstripKnob* k : ControlsOf<IFilmstripKnob>(g.editor)) {
    if (k->ParamIndex() != P::kThreshold) continue;
    const Rect at = Centre(k->GetRect());
    MouseMods left;
    left.left = true;
    g.editor.HandleMouseDown(at.left, at.top, left);
    g.editor.HandleMouseDrag(at.left, at.top - 43, left);  // a quarter of the range: 20 dB up
    EXPECT_NEAR(g.level->MarkDb(0), -5.0, 1e-9);
    EXPECT_NEAR(g.level->MarkDb(1), -15.0, 1e-9);
    EXPECT_TRUE(g.level->NeedsDraw());
    g.editor.HandleMouseUp(at.left, at.top - 43, MouseMods());
  }

  // The first look at the record only learns its count.
  g.Tick(true, -90.0f, -30.0f, false);
  g.Tick(true, -90.0f, -30.0f, false);
  EXPECT_EQ(g.gain->LitSegments(), 11);
  g.SetParam(P::kRange, -40.0);
  g.Tick(true, -90.0f, -30.0f, false);
  EXPECT_DOUBLE_EQ(g.gain->ScaleDb(), 40.0);
  EXPECT_EQ(g.gain->LitSegments(), 23);
  g.SetParam(P::kRange, P::kSilentRange);  // "-inf": the scale ends at 100 dB
  g.Tick(true, -90.0f, -100.0f, false);
  EXPECT_EQ(g.gain->LitSegments(), 30);
  g.SetParam(P::kRange, 0.0);  // reduces nothing
  g.Tick(true, -90.0f, 0.0f, false);
  EXPECT_EQ(g.gain->LitSegments(), 0);
}

// The gate in this process, driven as a host drives it.
TEST(GateEditor, EachBlockPublishesTheFilteredKeyPeakTheDeepestGainAndWhetherItIsOpen) {
  auto* gate = new OruGate();
  Host::Plugin plugin(static_cast<Vst3::IComponent*>(gate));
  ASSERT_EQ(plugin.Initialize(), Vst3::kResultOk);
  ASSERT_EQ(plugin.SetBusArrangements({Vst3::SpeakerArr::kMono, Vst3::SpeakerArr::kMono},
                                      {Vst3::SpeakerArr::kMono}),
            Vst3::kResultOk);
  ASSERT_EQ(plugin.Setup(48000.0, 512, 32), Vst3::kResultOk);
  ASSERT_EQ(plugin.SetActive(true), Vst3::kResultOk);
  plugin.SetProcessing(true);
  const GateMeters& m = gate->Meters();
  double t = 0.0;  // seconds, so a tone goes on across blocks
  auto block = [&](double value, double hz = 0.0) {
    std::vector<std::vector<float>> in(1, std::vector<float>(512)), out;
    for (size_t k = 0; k < 512; ++k, t += 1.0 / 48000.0)
      in[0][k] = static_cast<float>(hz > 0 ? value * std::sin(2 * 3.141592653589793 * hz * t) : value);
    const uint32_t before = m.blocks.load();
    EXPECT_EQ(plugin.Process(in, out, 512), Vst3::kResultOk);
    EXPECT_EQ(m.blocks.load(), before + 1);
  };
  EXPECT_EQ(m.keyLevelDb.load(), GateMeters::kFloorDb);
  block(0.5);
  EXPECT_NEAR(m.keyLevelDb.load(), 20.0 * std::log10(0.5), 1e-4);
  // It opened from the closed gain (-80 dB): its first step with the 0.5 ms attack.
  EXPECT_NEAR(m.gainReductionDb.load(), 20.0 * std::log10(1.0 - std::exp(-1.0 / 24.0) * (1.0 - 1e-4)), 1e-3);
  EXPECT_TRUE(m.open.load());
  block(0.0);  // 10.7 ms of silence: still holding (50 ms)
  EXPECT_EQ(m.keyLevelDb.load(), GateMeters::kFloorDb);
  EXPECT_TRUE(m.open.load());
  for (int i = 0; i < 10; ++i) block(0.0);
  EXPECT_FALSE(m.open.load());
  EXPECT_LT(m.gainReductionDb.load(), -1.0f);

  // After the key filters: a 50 Hz key through a 2 kHz high-pass reads far lower.
  gate->ParamAt(P::kKeyHighPass)->SetClamped(2000.0);
  gate->ParamChanged(P::kKeyHighPass);
  for (int i = 0; i < 4; ++i) block(0.5, 50.0);
  EXPECT_LT(m.keyLevelDb.load(), -40.0f);

  // Processing stops: the meters rest.
  const uint32_t before = m.blocks.load();
  plugin.SetProcessing(false);
  EXPECT_GT(m.blocks.load(), before);
  EXPECT_EQ(m.keyLevelDb.load(), GateMeters::kFloorDb);
  EXPECT_EQ(m.gainReductionDb.load(), 0.0f);
  EXPECT_FALSE(m.open.load());
}

}  // namespace
