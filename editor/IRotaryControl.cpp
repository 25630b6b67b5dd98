/*
 * Turns each pointer step into a change relative to the current value, along the one axis the
 * direction selects.
 */
#include "editor/IRotaryControl.h"

IRotaryControl::IRotaryControl(IPluginCore* plugIn, const Rect& r, int index, const BlendSpec& blendSpec,
                               int dragDirection, double gear)
    : IControl(plugIn, r, index, blendSpec), direction(dragDirection), gearing(gear) {
  readoutPlace = ReadoutBelow;
}

void IRotaryControl::MouseDrag(int, int, int dx, int dy, const MouseMods& mods) {
  double g = gearing;
  if (mods.shift || mods.ctrl) g *= 10.0;
  if (direction == DragVertical) {
    // Negative: moving up (dy < 0) raises the value.
    const double span = static_cast<double>(rect.top) - rect.bottom;
    // At height 50 and gearing 4, dy = -10 gives -10 / -50 / 4 = +0.05, or +0.005 with shift. A
    // zero span or gearing must not reach the division.
    if (span != 0.0 && g != 0.0) SetValue(Value() + dy / span / g);
  } else {
    const double span = static_cast<double>(rect.right) - rect.left;
    if (span != 0.0 && g != 0.0) SetValue(Value() + dx / span / g);
  }
  MarkDirty(true);
}
