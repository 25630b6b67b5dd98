// What a window of the module's editor must show, as the editor kit draws it
// off-screen: the plug-in built into the test program at the given knob
// values, content scale and hovered knob (its value read-out showing).
// Compared with a real window, it shows that the window scales, reads out
// and presents exactly what the kit draws.
#pragma once

#include <vector>

#include "editor/IControl.h"
#include "editor/IEditor.h"
#include "editor/bitmap/SysBitmap.h"
#include "plugin/OruExpander.h"
#include "tests/editor/ReferenceImage.h"

namespace EditorImage {

inline Pixels KitRender(const std::vector<double>& values, double scale = 1.0, int hoverKnob = -1) {
  OruExpander plug;
  IEditor* editor = IEditor::Of(plug);
  Pixels out;
  if (!editor) return out;
  for (int k = 0; k < kKnobs; ++k) plug.ParamAt(k)->SetFromNormalized(values[static_cast<size_t>(k)]);
  plug.RefreshEditorValues();
  editor->SetContentScale(scale, true);
  if (hoverKnob >= 0) {
    editor->HandleMouseOver(KnobCentreX(hoverKnob), KnobCentreY(), MouseMods());
    Rect dirty;
    editor->CollectDirtyArea(dirty);
  }
  editor->PaintArea(Rect(0, 0, kWidth, kHeight));
  const SysBitmap* b = editor->ScreenBitmap();
  out.width = b->Width();
  out.height = b->Height();
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const uint8_t* p = b->PixelAt(x, y);
      out.rgb.push_back((static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0]);
    }
  return out;
}

}  // namespace EditorImage
