// oru-render-editor: draws a fresh plug-in's editor, optionally at chosen
// parameter values, into a PNG file.
//
//   oru-render-editor [--gate] [--plain] [--scale N] [--content-scale F] [--hover K] OUTPUT.png [VALUE...]
//
// OruExpander's editor (five values: attack, release, threshold, slope,
// softness), or with --gate OruGate's (its sixteen parameters in ID order;
// its meters at rest). Values are control positions 0..1 unless --plain gives
// them in the parameters' own units (ms, dB, ...). Without values the
// controls show the defaults.
// --content-scale draws the editor as a high-density screen shows it (1 to 3);
// --hover shows the value read-out of knob K (0-based, in the editor's order)
// as the pointer over it does; --scale enlarges the written pixels N times for reviewing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/IControl.h"
#include "editor/IEditor.h"
#include "editor/bitmap/SysBitmap.h"
#include "gate/OruGate.h"
#include "plugin/OruExpander.h"
#include "tools/render-editor/PngWriter.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: oru-render-editor [--gate] [--plain] [--scale N] [--content-scale F] [--hover K] "
               "OUTPUT.png [VALUE...]\n"
               "  OruExpander: ATTACK RELEASE THRESHOLD SLOPE SOFTNESS; --gate: OruGate's\n"
               "  16 parameters in ID order; values are control positions 0..1, or plain\n"
               "  values with --plain\n");
  return 2;
}

bool ParseNumber(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  bool plain = false;
  bool gate = false;
  int scale = 1;
  double contentScale = 1.0;
  int hover = -1;
  const char* output = nullptr;
  std::vector<double> values;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    double v = 0.0;
    if (arg == "--plain") {
      plain = true;
    } else if (arg == "--gate") {
      gate = true;
    } else if (arg == "--scale" && i + 1 < argc) {
      scale = std::atoi(argv[++i]);
      if (scale < 1 || scale > 16) return Usage();
    } else if (arg == "--content-scale" && i + 1 < argc) {
      if (!ParseNumber(argv[++i], contentScale) || !(contentScale >= 1.0 && contentScale <= 3.0))
        return Usage();
    } else if (arg == "--hover" && i + 1 < argc) {
      hover = std::atoi(argv[++i]);
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (!output && !(arg.size() > 1 && arg[0] == '-' && !ParseNumber(argv[i], v))) {
      output = argv[i];
    } else if (output && ParseNumber(argv[i], v)) {
      values.push_back(v);
    } else {
      std::fprintf(stderr, "oru-render-editor: unexpected argument \"%s\"\n", argv[i]);
      return Usage();
    }
  }
  if (!output) return Usage();

  std::unique_ptr<IPluginCore> product;
  if (gate)
    product = std::make_unique<OruGate>();
  else
    product = std::make_unique<OruExpander>();
  IPluginCore& plug = *product;
  IEditor* editor = IEditor::Of(plug);
  if (!editor) {
    std::fprintf(stderr, "oru-render-editor: the plug-in has no editor\n");
    return 1;
  }
  if (!values.empty()) {
    if (static_cast<int>(values.size()) != plug.ParamCount()) {
      std::fprintf(stderr, "oru-render-editor: give all %d values or none\n", plug.ParamCount());
      return Usage();
    }
    for (int k = 0; k < plug.ParamCount(); ++k) {
      IPluginParameter* p = plug.ParamAt(k);
      if (plain) {
        p->SetClamped(values[static_cast<size_t>(k)]);
      } else {
        const double n = values[static_cast<size_t>(k)];
        p->SetFromNormalized(n < 0.0 ? 0.0 : (n > 1.0 ? 1.0 : n));
      }
    }
    plug.RefreshEditorValues();
  }
  editor->SetContentScale(contentScale, true);
  if (hover >= 0) {
    if (hover >= plug.ParamCount()) return Usage();
    // The middle of the knob's control (the background is control 0).
    const Rect& r = editor->ControlAt(hover + 1)->GetRect();
    editor->HandleMouseOver((r.left + r.right) / 2, (r.top + r.bottom) / 2, MouseMods());
    Rect dirty;
    editor->CollectDirtyArea(dirty);
  }
  editor->PaintArea(Rect(0, 0, editor->Width(), editor->Height()));
  const SysBitmap* drawn = editor->ScreenBitmap();
  if (!drawn || !WritePngFile(*drawn, output, false, scale)) {
    std::fprintf(stderr, "oru-render-editor: cannot write \"%s\"\n", output);
    return 1;
  }
  return 0;
}
