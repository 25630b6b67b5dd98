/*
 * Carries a control's value between user gestures, the plug-in and the painter. Gestures store a
 * raw value and call MarkDirty(true), which clamps it, flags a redraw and pushes it on; values
 * from the plug-in take the same path without the push. Painting ends in MarkClean, which grants
 * one more pass if redraw-again was set.
 */
#include "editor/IControl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/IEditor.h"
#include "framework/IPluginCore.h"

IControl::IControl(IPluginCore* plugIn, const Rect& r, int index, const BlendSpec& blendSpec)
    : plug(plugIn), rect(r), targetRect(r), paramIndex(index), blend(blendSpec) {}

IControl::~IControl() = default;

void IControl::MouseDown(int, int, const MouseMods& mods) {
  if (mods.right) PromptValue();
}

void IControl::MouseUp(int, int, const MouseMods&) {}
void IControl::MouseDrag(int, int, int, int, const MouseMods&) {}

void IControl::MouseDoubleClick(int, int, const MouseMods&) {
  const double d = DefaultValue();
  // The default stays negative until a value has been received, so there is nothing to go back to
  // before that.
  if (d >= 0.0) {
    SetValue(d);
    MarkDirty(true);
  }
}

void IControl::MouseWheel(int, int, const MouseMods& mods, int notches) {
  // The sum may leave the range here, as MarkDirty clamps before pushing: with the default limits,
  // 0.995 plus one notch becomes 1.0.
  const double perNotch = (mods.shift || mods.ctrl) ? 0.001 : 0.01;
  SetValue(Value() + notches * perNotch);
  MarkDirty(true);
}

bool IControl::KeyDown(int, int, int) { return false; }
void IControl::MouseOver(int, int, const MouseMods&) {}
void IControl::MouseOut() {}

void IControl::ReceiveValue(double v) {
  // The first value also becomes the double-click default. Storing it here makes the comparison
  // below find no change; the initial draw comes from drawFlags starting as dirty.
  if (defaultValue.load(std::memory_order_relaxed) < 0.0) {
    value.store(v, std::memory_order_relaxed);
    defaultValue.store(v, std::memory_order_relaxed);
  }
  if (value.load(std::memory_order_relaxed) != v) {
    value.store(v, std::memory_order_relaxed);
    // Ask for the second pass before marking dirty: a paint pass cleaning the
    // control in between then still leaves it dirty.
    SetRedrawAgain();
    MarkDirty(false);
  }
}

void IControl::TextEntered(const char*) {}

void IControl::SetHidden(bool hide) {
  hidden = hide;
  SetRedrawAgain();
  MarkDirty(false);
}

void IControl::SetGrayed(bool gray) {
  grayed = gray;
  blend.weight = gray ? 0.25f : 1.0f;
  MarkDirty(false);
}

bool IControl::HitTest(int x, int y) const {
  return !targetRect.Empty() && targetRect.left <= x && x < targetRect.right && targetRect.top <= y &&
         y < targetRect.bottom;
}

void IControl::MarkDirty(bool pushToPlugin) {
  // Clamp without overwriting a value another thread stored meanwhile.
  double v = value.load(std::memory_order_relaxed);
  // A failed exchange reloads v, so the clamp is worked out again for the newer value. NaN never
  // equals its clamped form and is therefore replaced by clampLow.
  for (;;) {
    double clamped = v;
    if (std::isnan(v) || v < clampLow)
      clamped = clampLow;
    else if (v > clampHigh)
      clamped = clampHigh;
    if (clamped == v) break;
    if (value.compare_exchange_weak(v, clamped, std::memory_order_relaxed)) break;
  }
  drawFlags.fetch_or(FlagDirty);

  if (!pushToPlugin || !plug || paramIndex < 0) return;
  // Through the editor, which wraps the edit in a host gesture.
  if (editor)
    editor->EditFromControl(paramIndex, Value());
  else
    plug->SetParamFromEditor(paramIndex, Value());
  // The labels come after the push because ValueText reads the parameter, not this control's
  // value.
  const IPluginParameter* param = plug->ParamAt(paramIndex);
  if (!param) return;
  if (valueLabel) {
    // Holds two texts of up to 31 characters, the space between them and the terminator.
    char text[2 * 32 + 2];
    ValueText(text, sizeof text);
    valueLabel->SetTextFromPlug(text);
  }
  if (nameLabel) nameLabel->SetTextFromPlug(param->Name());
}

void IControl::ValueText(char* out, size_t outSize) const {
  if (!out || outSize == 0) return;
  out[0] = '\0';
  const IPluginParameter* param = plug && paramIndex >= 0 ? plug->ParamAt(paramIndex) : nullptr;
  if (!param) return;
  char number[32];
  param->FormatValue(param->Value(), false, true, number, sizeof number);
  char unit[32];
  std::snprintf(unit, sizeof unit, "%s", param->UnitForDisplay());
  if (unit[0] == '\0')
    std::snprintf(out, outSize, "%s", number);
  else
    std::snprintf(out, outSize, "%s %s", number, unit);
}

void IControl::MarkClean() {
  uint32_t flags = drawFlags.load();
  // A flag set during the exchange makes it fail and reload flags, so it is not wiped out. Both
  // flags set leave dirty alone; dirty alone leaves 0.
  while (!drawFlags.compare_exchange_weak(flags, (flags & FlagRedrawAgain) ? FlagDirty : 0u)) {
  }
}

bool IControl::NeedsDraw() const { return Dirty(); }

void IControl::Idle() {}

void IControl::ReceiveAuxValue(int auxIndex, double v) {
  if (auxIndex < 0 || auxIndex >= AuxParamCount()) return;
  AuxParam& entry = auxParams[static_cast<size_t>(auxIndex)];
  if (entry.value.load(std::memory_order_relaxed) != v) {
    entry.value.store(v, std::memory_order_relaxed);
    SetRedrawAgain();
    MarkDirty(false);
  }
}

void IControl::PromptValue() {
  if (paramIndex < 0 || promptDisabled || !plug || !editor) return;
  IPluginParameter* param = plug->ParamAt(paramIndex);
  if (!param) return;
  Rect where = rect;
  // Without display texts the prompt gets a 30 by 16 box centred on the control, otherwise the
  // whole rectangle.
  if (param->DisplayTextCount() == 0) {
    const int cx = static_cast<int>((rect.left + rect.right) * 0.5);
    const int cy = static_cast<int>((rect.top + rect.bottom) * 0.5);
    where = Rect(cx - 15, cy - 8, cx + 15, cy + 8);
  }
  editor->PromptParamValue(this, param, where);
  SetRedrawAgain();
}

void IControl::SetValueFromEntry(double v) {
  if (Value() != v) {
    SetValue(v);
    MarkDirty(true);
    SetRedrawAgain();
  }
}

// The deque builds the entry in place and never relocates existing ones, which their atomic member
// would forbid.
void IControl::AddAuxParam(int auxParamIndex) { auxParams.emplace_back(0.0, auxParamIndex); }

int IControl::FrameForValue(double v, int frameCount) {
  if (frameCount <= 1) return 1;
  // With 5 frames, 0.3 gives trunc(1.7) + 1 = 2 and 0.375 gives trunc(2.0) + 1 = 3. The range
  // checks stay in double because converting NaN or an oversized value to int is undefined.
  const double pos = std::trunc((frameCount - 1) * v + 0.5) + 1.0;
  if (!(pos >= 1.0)) return 1;  // also NaN
  if (pos > frameCount) return frameCount;
  return static_cast<int>(pos);
}

Rect IControl::FrameRect(int x, int y, const BitmapRecord& bitmap) {
  const int frames = bitmap.frameCount > 0 ? bitmap.frameCount : 1;
  return Rect(x, y, x + bitmap.width, y + bitmap.height / frames);
}

bool IControl::DrawFrameOf(IEditor& graphics, const BitmapRecord& bitmap) {
  return graphics.BlitFrame(bitmap, rect, FrameForValue(Value(), bitmap.frameCount), &blend);
}

void ITextLabel::SetTextFromPlug(const char* newText) {
  const char* t = newText ? newText : "";
  // An unchanged text causes no redraw; null counts as empty.
  if (text == t) return;
  text = t;
  MarkDirty(false);
}
