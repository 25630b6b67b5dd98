// The products whose module editors the window tests (Win32 under Wine, X11
// under Xvfb) drive through the same cases: each one's size, the five knobs
// the shared cases use by role, where its screenshot goes, and what its
// window must show for given values. OruExpander's picture is composited
// here from its two pictures (ReferenceImage.h); OruGate's is the headless
// render of its editor layout in this program, from the loaded module's own
// pictures, with its meters at rest or at values a test publishes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/IEditorHeadless.h"
#include "editor/PngResource.h"
#include "editor/bitmap/SysBitmap.h"
#include "gate/GateEditor.h"
#include "gate/GateIdentity.h"
#include "gate/GateMeters.h"
#include "gate/GateParams.h"
#include "gate/OruGate.h"
#include "tests/editor/KitRender.h"
#include "tests/editor/ReferenceImage.h"

namespace EditorImage {

// What the shared cases need of a knob, by role:
//   0 starts below its top and is dragged up past it;
//   1 is dragged down, double-clicked, set by the host to 0.95;
//   2 starts at its top (far and sideways drags), gets the right button;
//   3 is wheeled and stepped by keys (its default between 0.01 and 0.89);
//   4 is automated to 0.5.
struct KnobRole {
  unsigned id;  // the parameter
  int x, y;     // its centre in the editor
  int frame;    // the filmstrip frame of its default
};

struct Product {
  const char* name;
  std::string modulePath;
  std::string screenshot;
  int width, height;
  int paramCount;
  KnobRole knobs[5];
  bool gate;
  int promptRole;  // the knob the value prompt cases type into: a level in dB, down to -60 at least, up to 0
};

inline std::string PrintProduct(const ::testing::TestParamInfo<Product>& info) { return info.param.name; }

inline Product Expander(const std::string& module, const std::string& screenshot) {
  Product p{"OruExpander", module, screenshot, kWidth, kHeight, 5, {}, false, 2};
  const int frames[] = {14, 14, 43, 5, 31};
  for (unsigned k = 0; k < 5; ++k)
    p.knobs[k] = KnobRole{k, KnobCentreX(static_cast<int>(k)), KnobCentreY(), frames[k]};
  return p;
}

inline Product Gate(const std::string& module, const std::string& screenshot) {
  namespace P = OruGateParams;
  return Product{"OruGate",
                 module,
                 screenshot,
                 GateEditor::kWidth,
                 GateEditor::kHeight,
                 P::kCount,
                 {{P::kThreshold, 16 + 21, 54 + 21, 22},
                  {P::kRelease, 216 + 21, 134 + 21, 14},
                  {P::kMix, 406 + 21, 54 + 21, 43},
                  {P::kHold, 276 + 21, 54 + 21, 8},
                  {P::kOutput, 406 + 21, 134 + 21, 22}},
                 true,
                 0};
}

// What a gate's meters show once a block published these values.
struct MeterReading {
  float keyDb;
  float gainDb;
  bool open;
};

class ProductReference {
public:
  // moduleHandle: the loaded module's handle on Windows; ignored where the
  // pictures are compiled in (the same bytes the module carries).
  bool Load(const Product& p, void* moduleHandle) {
    product = p;
    module = moduleHandle;
    if (!product.gate) return expander.Load(moduleHandle);
    gate = std::make_unique<OruGate>();
    return LoadPngFromModule(moduleHandle, OruGateIdentity::kBackgroundId,
                             OruGateIdentity::kBackgroundName) != nullptr;
  }

  // normalized: every parameter's value, by ID. hoverRole: the knob (by
  // role) whose value read-out shows, as with the pointer over it. scale:
  // the content scale, the picture as large.
  Pixels Render(const std::vector<double>& normalized, const MeterReading* meters = nullptr,
                int hoverRole = -1, double scale = 1.0) const {
    if (!product.gate)
      return hoverRole >= 0 || scale != 1.0 ? KitRender(normalized, scale, hoverRole)
                                            : expander.Render(normalized);
    GateMeters record;
    IEditorHeadless editor(gate.get(), product.width, product.height, GateEditor::kFrameRate);
    editor.SetModuleInstance(module);
    GateEditor::LayOut(editor, gate.get(), record);
    if (scale != 1.0) editor.SetContentScale(scale, true);
    for (int i = 0; i < product.paramCount; ++i)
      editor.ShowParamValue(i, normalized[static_cast<size_t>(i)], true);
    editor.HandleTick();  // the meters' first look
    if (meters) {
      record.Publish(meters->keyDb, meters->gainDb, meters->open);
      editor.HandleTick();
    }
    editor.PrepareDrawing();
    if (hoverRole >= 0) {
      editor.HandleMouseOver(product.knobs[hoverRole].x, product.knobs[hoverRole].y, MouseMods());
      Rect dirty;
      editor.CollectDirtyArea(dirty);
    }
    editor.PaintArea(Rect(0, 0, product.width, product.height));
    Pixels out;
    const SysBitmap* drawn = scale != 1.0 ? editor.ScreenBitmap() : editor.DrawBitmap();
    for (int y = 0; y < drawn->Height(); ++y) {
      for (int x = 0; x < drawn->Width(); ++x) {
        const uint8_t* s = drawn->PixelAt(x, y);
        // A picture that failed to load leaves zeros: no match with any screen.
        out.rgb.push_back(static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[1]) << 8 | s[0]);
      }
    }
    out.width = drawn->Width();
    out.height = drawn->Height();
    return out;
  }

  static int FrameOf(double value) { return ReferenceRender::FrameOf(value); }

  // The gate's controls of one kind, in layout order: their parameters (-1
  // for none) and rectangles.
  template <class T>
  std::vector<std::pair<int, Rect>> Places() const {
    std::vector<std::pair<int, Rect>> found;
    if (!gate) return found;
    GateMeters record;
    IEditorHeadless editor(gate.get(), product.width, product.height, GateEditor::kFrameRate);
    editor.SetModuleInstance(module);
    GateEditor::LayOut(editor, gate.get(), record);
    for (int i = 0; i < editor.ControlCount(); ++i)
      if (const auto* c = dynamic_cast<const T*>(editor.ControlAt(i)))
        found.emplace_back(c->ParamIndex(), c->GetRect());
    return found;
  }

private:
  Product product{};
  void* module = nullptr;
  ReferenceRender expander;
  std::unique_ptr<OruGate> gate;
};

// The part of an image inside r.
inline Pixels Crop(const Pixels& p, const Rect& r) {
  Pixels out;
  out.width = r.Width();
  out.height = r.Height();
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) out.rgb.push_back(p.rgb[static_cast<size_t>(y * p.width + x)]);
  return out;
}

}  // namespace EditorImage
