// Stand-ins for editor tests: a plug-in with the expander's five parameters
// that records every call the editor makes into it, and the expander's
// editor layout built on a headless context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/IEditorHeadless.h"
#include "editor/IFilmstripKnob.h"
#include "framework/IPluginCore.h"

struct PlugEvent {
  std::string what;  // "begin", "set", "end", "menu"
  int index = -1;
  double value = 0.0;
  int x = 0;
  int y = 0;
};

class RecordingPlug : public IPluginCore {
public:
  RecordingPlug()
      : IPluginCore(5, "1-1", 1, "OruExpander", "", "Tester", 0x00010001, 0x4f727545, 0x54657374, 0, false,
                    false, kBindingVst3) {
    const struct {
      const char* name;
      double def, lo, hi, step;
      const char* unit;
    } table[] = {{"Attack", 10.0, 1.0, 100.0, 0.1, "ms"},
                 {"Release", 10.0, 1.0, 100.0, 0.1, "ms"},
                 {"Threshold", 0.0, -60.0, 0.0, 0.1, "dB"},
                 {"Slope", 2.0, 1.0, 100.0, 1.0, "-"},
                 {"Softness", -2.0, -4.0, 0.0, 0.1, "-"}};
    for (int i = 0; i < 5; ++i) {
      IPluginParameter* p = ParamAt(i);
      p->SetupContinuous(table[i].name, table[i].def, table[i].lo, table[i].hi, table[i].step, table[i].unit);
      p->SetCurveExponent(2.0);
    }
  }

  void BeginParamEdit(int32_t index) override { events.push_back({"begin", index, 0.0, 0, 0}); }
  void ReportParamEdit(int32_t index, double normalized) override {
    events.push_back({"set", index, normalized, 0, 0});
  }
  void EndParamEdit(int32_t index) override { events.push_back({"end", index, 0.0, 0, 0}); }
  void ShowHostParamMenu(int32_t index, int32_t x, int32_t y) override {
    events.push_back({"menu", index, 0.0, x, y});
  }

  std::vector<PlugEvent> events;
};

// A headless editor whose clock the test sets (wheel bursts are timed).
class ClockedEditor : public IEditorHeadless {
public:
  using IEditorHeadless::IEditorHeadless;
  int64_t NowMilliseconds() const override { return now; }
  int64_t now = 0;
};

// Whether every "set" lies inside a "begin"/"end" of its parameter, and no
// gesture is left open; the first fault otherwise.
inline std::string GestureFault(const std::vector<PlugEvent>& events) {
  int open = -1;
  for (size_t i = 0; i < events.size(); ++i) {
    const PlugEvent& e = events[i];
    const std::string at = " at event " + std::to_string(i);
    if (e.what == "begin") {
      if (open >= 0) return "begin inside an open gesture" + at;
      open = e.index;
    } else if (e.what == "set" && open != e.index) {
      return "set outside a gesture of its parameter" + at;
    } else if (e.what == "end") {
      if (open != e.index) return "end without its begin" + at;
      open = -1;
    }
  }
  return open >= 0 ? "gesture left open" : "";
}

// The expander's editor: background 101 and five knobs of filmstrip 102.
inline ClockedEditor* BuildExpanderLayout(IPluginCore* plug) {
  auto* editor = new ClockedEditor(plug, 369, 100, 25);
  editor->AddBackground(101, "resources/img/Background.png");
  const BitmapRecord knob = editor->LoadBitmapResource(102, "resources/img/KNB02uni43.png", 43);
  for (int k = 0; k < 5; ++k)
    editor->AddControl(new IFilmstripKnob(plug, 25 + 69 * k, 31, k, knob, DragVertical, 4.0));
  return editor;
}
