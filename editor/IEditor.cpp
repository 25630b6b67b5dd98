#include "editor/IEditor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "editor/BitmapCache.h"
#include "editor/IControl.h"
#include "editor/IPictureControl.h"
#include "editor/IPopupMenu.h"
#include "editor/bitmap/Blit.h"
#include "editor/bitmap/SysBitmap.h"
#include "framework/IPluginCore.h"

IEditor::IEditor(IPluginCore* plugIn, int w, int h, int rate)
    : plug(plugIn), width(w), height(h), frameRate(rate) {}

IEditor::~IEditor() {
  keyCatcher.reset();
  while (!controls.empty()) controls.pop_back();
  drawBitmap.reset();
}

bool IEditor::MeasureText(const TextStyle&, const char*, Rect&) { return false; }
void IEditor::CancelTextEntry() {}
void IEditor::Resize(int, int) {}
bool IEditor::SetHostServices(void*) { return false; }

int64_t IEditor::NowMilliseconds() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- edit gestures --------------------------------------------------------------

void IEditor::BeginGesture(int paramIndex, Gesture kind) {
  if (gestureParam >= 0 && gestureParam != paramIndex) EndGesture();
  if (gestureParam < 0) {
    gestureParam = paramIndex;
    gestureSent = false;
    if (plug) plug->BeginParamEdit(paramIndex);
  }
  gestureKind = kind;
}

void IEditor::EndGesture() {
  if (gestureParam < 0) return;
  const int p = gestureParam;
  gestureParam = -1;
  gestureKind = Gesture::None;
  if (plug) plug->EndParamEdit(p);
}

void IEditor::EndSingleGesture() {
  if (gestureKind == Gesture::Single) EndGesture();
}

void IEditor::EditFromControl(int paramIndex, double normalized) {
  if (!plug || paramIndex < 0) return;
  if (gestureParam != paramIndex) BeginGesture(paramIndex, Gesture::Single);
  // A drag pinned at an end or moving sideways changes nothing: the host
  // hears of a value once.
  if (gestureSent && normalized == lastSent) return;
  if (!gestureSent) {
    const IPluginParameter* param = plug->ParamAt(paramIndex);
    if (param && param->ToNormalized(param->Value()) == normalized) return;
  }
  gestureSent = true;
  lastSent = normalized;
  plug->SetParamFromEditor(paramIndex, normalized);
  // Other controls showing the parameter (a meter's mark) follow at once.
  ShowParamValue(paramIndex, normalized, true);
}

void IEditor::HandleTick() {
  if (gestureKind == Gesture::Wheel && NowMilliseconds() - lastWheelMs >= kWheelBurstMs) EndGesture();
  // Meters and lights read what the audio thread published.
  for (const auto& control : controls) control->Idle();
}

void IEditor::CancelPress() {
  if (gestureKind == Gesture::Press) EndGesture();
  DropCapture();
}

void IEditor::FinishGestures() {
  EndGesture();
  DropCapture();
}

// ---- building ---------------------------------------------------------------

void IEditor::AddControl(IControl* control) {
  std::unique_ptr<IControl> owned(control);  // owned even if the list cannot grow
  if (!owned) return;
  owned->SetEditor(this);
  controls.push_back(std::move(owned));
}

void IEditor::AddBackground(int resourceId, const char* name) {
  const BitmapRecord picture = LoadBitmapResource(resourceId, name, 1);
  auto background = std::make_unique<IPictureControl>(plug, 0, 0, -1, picture, BlendCopy);
  background->SetEditor(this);
  controls.insert(controls.begin(), std::move(background));
}

BitmapRecord IEditor::LoadBitmapResource(int resourceId, const char* name, int frameCount) {
  BitmapCache& cache = BitmapCache::Instance();
  const MemBitmap* pixels = cache.Find(resourceId);
  if (!pixels) pixels = cache.Add(LoadPngResource(resourceId, name), resourceId);
  BitmapRecord record;
  record.pixels = pixels;
  record.width = pixels ? pixels->Width() : 0;
  record.height = pixels ? pixels->Height() : 0;
  // A frame count below one would divide by zero wherever frames are cut.
  record.frameCount = frameCount > 0 ? frameCount : 1;
  record.framesHorizontal = false;
  return record;
}

// ---- plug-in side -------------------------------------------------------------

IEditor* IEditor::Of(const IPluginCore& plug) { return dynamic_cast<IEditor*>(plug.Editor()); }

void IEditor::PrepareDrawing() { drawBitmap = std::make_unique<SysBitmap>(width, height); }

void IEditor::ShowParamValue(int paramIndex, double value, bool isNormalized) {
  if (!isNormalized) {
    const IPluginParameter* param = plug ? plug->ParamAt(paramIndex) : nullptr;
    if (!param) return;
    value = param->ToNormalized(value);
  }
  for (const auto& control : controls) {
    if (control->ParamIndex() == paramIndex) control->ReceiveValue(value);
    const int auxCount = control->AuxParamCount();
    for (int i = 0; i < auxCount; ++i) {
      if (control->AuxParamIndex(i) == paramIndex) {
        control->ReceiveAuxValue(i, value);
        break;
      }
    }
  }
}

// ---- window side --------------------------------------------------------------

bool IEditor::CollectDirtyArea(Rect& area) {
  bool any = false;
  for (const auto& control : controls) {
    if (control->NeedsDraw()) {
      area = area.Union(control->GetRect());
      any = true;
    }
  }
  return any;
}

bool IEditor::PaintArea(const Rect& area) {
  if (controls.empty()) return true;
  drawArea = area;
  for (const auto& control : controls) {
    if (!control->Hidden() && area.Meets(control->GetRect())) control->Draw(*this);
    control->MarkClean();
  }
  return PresentArea(area);
}

int IEditor::ControlIndexAt(int x, int y, bool forHover) const {
  if (captureIndex >= 0) return captureIndex;
  for (int i = ControlCount() - 1; i >= 0; --i) {
    const IControl& c = *controls[static_cast<size_t>(i)];
    const bool eligible = !c.Grayed() || (forHover && c.HoverWhenGrayed());
    if (!c.Hidden() && eligible && c.HitTest(x, y)) return i;
  }
  return -1;
}

IControl* IEditor::ControlAt(int index) const {
  if (index < 0 || index >= ControlCount()) return nullptr;
  return controls[static_cast<size_t>(index)].get();
}

void IEditor::DropCapture() {
  captureIndex = -1;
  captureX = -1;
  captureY = -1;
}

void IEditor::MarkAllDirty() {
  for (const auto& control : controls) control->MarkDirty(false);
}

void IEditor::HandleMouseDown(int x, int y, const MouseMods& mods) {
  SingleEditScope single{*this};
  if (mods.right && !mods.left) {
    HandleRightPress(x, y, mods);
    return;
  }
  EndGesture();  // a press ends a wheel burst
  DropCapture();
  const int c = ControlIndexAt(x, y, false);
  if (c < 0) return;
  captureIndex = c;
  captureX = x;
  captureY = y;
  IControl& control = *controls[static_cast<size_t>(c)];
  const int p = control.ParamIndex();
  keyIndex = p >= 0 ? c : -1;
  if (p >= 0) BeginGesture(p, Gesture::Press);
  control.MouseDown(x, y, mods);
}

// The right button never takes the capture nor a gesture: during a left drag
// it is ignored; otherwise it opens the host's menu for the parameter (or the
// control's own prompt outside VST3).
void IEditor::HandleRightPress(int x, int y, const MouseMods& mods) {
  if (captureIndex >= 0 || gestureKind == Gesture::Press) return;
  if (gestureKind == Gesture::Wheel) EndGesture();
  const int c = ControlIndexAt(x, y, false);
  if (c < 0) return;
  IControl& control = *controls[static_cast<size_t>(c)];
  const int p = control.ParamIndex();
  if (plug && plug->BindingKind() == kBindingVst3) {
    if (p >= 0) plug->ShowHostParamMenu(p, x, y);
    return;
  }
  control.MouseDown(x, y, mods);
}

void IEditor::HandleMouseDrag(int x, int y, const MouseMods& mods) {
  SingleEditScope single{*this};
  if (captureIndex < 0) return;
  const int dx = x - captureX;
  const int dy = y - captureY;
  if (dx == 0 && dy == 0) return;
  captureX = x;
  captureY = y;
  controls[static_cast<size_t>(captureIndex)]->MouseDrag(x, y, dx, dy, mods);
}

void IEditor::HandleMouseUp(int x, int y, const MouseMods& mods) {
  SingleEditScope single{*this};
  if (mods.right && !mods.left) return;  // the right button holds no gesture
  const int c = ControlIndexAt(x, y, false);
  DropCapture();
  if (c >= 0) controls[static_cast<size_t>(c)]->MouseUp(x, y, mods);
  // The release ends the press's gesture (or a double click's); with none
  // open, as after the host's menu, there is nothing to end.
  EndGesture();
}

bool IEditor::HandleDoubleClick(int x, int y, const MouseMods& mods) {
  SingleEditScope single{*this};
  EndGesture();
  DropCapture();
  const int c = ControlIndexAt(x, y, false);
  if (c < 0) return false;
  IControl& control = *controls[static_cast<size_t>(c)];
  if (control.DoubleClickAsDown()) {
    captureIndex = c;
    captureX = x;
    captureY = y;
    if (control.ParamIndex() >= 0) BeginGesture(control.ParamIndex(), Gesture::Press);
    control.MouseDown(x, y, mods);
    return true;
  }
  control.MouseDoubleClick(x, y, mods);
  return false;
}

void IEditor::HandleMouseWheel(int x, int y, const MouseMods& mods, int notches) {
  SingleEditScope single{*this};
  const int c = ControlIndexAt(x, y, false);
  if (c < 0) return;
  IControl& control = *controls[static_cast<size_t>(c)];
  const int p = control.ParamIndex();
  const int64_t now = NowMilliseconds();
  if (p >= 0 && !(gestureParam == p && gestureKind == Gesture::Press)) {
    // Notches in quick succession over one control share a gesture.
    const bool sameBurst =
        gestureKind == Gesture::Wheel && gestureParam == p && now - lastWheelMs < kWheelBurstMs;
    if (!sameBurst) {
      EndGesture();
      BeginGesture(p, Gesture::Wheel);
    }
    lastWheelMs = now;
  }
  control.MouseWheel(x, y, mods, notches);
}

bool IEditor::HandleKeyDown(int x, int y, int key, bool shift) {
  SingleEditScope single{*this};
  int c = ControlIndexAt(x, y, false);
  if (c > 0 && controls[static_cast<size_t>(c)]->KeyDown(x, y, key)) return true;
  if (c <= 0 || controls[static_cast<size_t>(c)]->ParamIndex() < 0) c = keyIndex;
  IControl* control = ControlAt(c);
  if (!control || control->ParamIndex() < 0 || control->Hidden() || control->Grayed())
    return keyCatcher ? keyCatcher->KeyDown(x, y, key) : false;
  // The control clicked last may take the key itself (a switch steps its list).
  if (c != ControlIndexAt(x, y, false) && control->KeyDown(x, y, key)) return true;
  double v = control->Value();
  switch (key) {
    case KeyUp: v += shift ? 0.001 : 0.01; break;
    case KeyDown: v -= shift ? 0.001 : 0.01; break;
    case KeyPageUp: v += 0.1; break;
    case KeyPageDown: v -= 0.1; break;
    case KeyHome: v = 0.0; break;
    case KeyEnd: v = 1.0; break;
    case KeyDelete:
    case KeyBackspace:
      if (control->DefaultValue() < 0.0) return true;
      v = control->DefaultValue();
      break;
    default: return keyCatcher ? keyCatcher->KeyDown(x, y, key) : false;
  }
  v = std::min(1.0, std::max(0.0, v));
  if (v == control->Value()) return true;  // at its end already: nothing to send
  // One gesture per key; a wheel burst or a drag in progress ends first.
  EndGesture();
  DropCapture();
  control->SetValue(v);
  control->MarkDirty(true);
  return true;
}

bool IEditor::HandleMouseOver(int x, int y, const MouseMods& mods) {
  SingleEditScope single{*this};
  if (!hoverEnabled) return false;
  const int c = ControlIndexAt(x, y, true);
  if (c >= 0) {
    captureX = x;
    captureY = y;
    controls[static_cast<size_t>(c)]->MouseOver(x, y, mods);
    if (hoverIndex >= 0 && hoverIndex != c && hoverIndex < ControlCount())
      controls[static_cast<size_t>(hoverIndex)]->MouseOut();
    hoverIndex = c;
  }
  return hoverEnabled;
}

void IEditor::HandleMouseOut() {
  for (const auto& control : controls) control->MouseOut();
  hoverIndex = -1;
}

void IEditor::CommitTextEntry(IControl* control, IPluginParameter* param, const char* text) {
  SingleEditScope single{*this};
  if (!control) return;
  const char* t = text ? text : "";
  if (param)
    control->SetValueFromEntry(param->ToNormalized(param->ParseValueText(t)));
  else
    control->TextEntered(t);
}

// ---- control side -------------------------------------------------------------

bool IEditor::BlitFrame(const BitmapRecord& bitmap, const Rect& destination, int frameIndex,
                        const BlendSpec* blend) {
  int sourceX = 0;
  int sourceY = 0;
  if (bitmap.frameCount > 1 && frameIndex > 1) {
    if (bitmap.framesHorizontal)
      sourceX =
          static_cast<int>(static_cast<double>(bitmap.width) * (frameIndex - 1) / bitmap.frameCount + 0.5);
    else
      sourceY =
          static_cast<int>(static_cast<double>(bitmap.height) * (frameIndex - 1) / bitmap.frameCount + 0.5);
  }
  return BlitBitmap(bitmap, destination, sourceX, sourceY, blend);
}

bool IEditor::BlitBitmap(const BitmapRecord& bitmap, const Rect& destination, int sourceX, int sourceY,
                         const BlendSpec* blend) {
  const Rect r = destination.Intersect(drawArea);
  if (r.Empty() || !bitmap.pixels || !drawBitmap) return true;
  sourceX += r.left - destination.left;
  sourceY += r.top - destination.top;
  BlitMode mode;
  mode.op = BlitOp::Copy;
  mode.useAlpha = true;
  mode.weight = 1.0f;
  if (blend) {
    mode.weight = blend->weight;
    switch (blend->mode) {
      case BlendCopy: mode.useAlpha = false; break;
      case BlendAdd: mode.op = BlitOp::Add; break;
      case BlendDodge: mode.op = BlitOp::Dodge; break;
      default: break;  // alpha compositing
    }
  }
  BlitPixels(*bitmap.pixels, sourceX, sourceY, r.Width(), r.Height(), *drawBitmap, r.left, r.top, mode);
  return true;
}

void IEditor::PromptParamValue(IControl* control, IPluginParameter* param, const Rect& rect) {
  if (!control || !param) return;
  const ParamKind kind = param->Kind();
  const int count = param->DisplayTextCount();
  if (kind == kParamList || (kind == kParamEnum && count > 0)) {
    char current[32];
    param->FormatValue(param->Value(), false, true, current, sizeof current);
    IPopupMenu menu;
    for (int k = 0; k < count; ++k) {
      const char* text = "";
      for (int e = 0; e < count; ++e) {
        const DisplayText* entry = param->DisplayTextAt(e);
        if (entry && entry->value == k) {
          text = entry->text;
          break;
        }
      }
      menu.AddItem(text, std::strcmp(text, current) == 0 ? IPopupMenu::ItemChecked : IPopupMenu::ItemNormal);
    }
    IPopupMenu* chosen = ShowPopupMenu(&menu, rect);
    if (chosen && chosen->chosenItem >= 0) {
      const double v = param->ToNormalized(chosen->chosenItem);
      if (v != control->Value()) {
        control->SetValue(v);
        control->MarkDirty(true);
        control->SetRedrawAgain();
      }
    }
    // The menu took the release of the press that opened it.
    EndGesture();
    return;
  }
  char text[32];
  param->FormatCurrentValue(text, sizeof text);
  ShowTextEntry(control, control->GetTextStyle(), rect, text, param);
}
