// The drag behaviour of rotary controls: pointer movement since the previous
// step changes the value by the movement over the control's size, divided by
// the gearing (ten times finer with shift or ctrl). Drawing is left to the
// concrete control.
#pragma once

#include "editor/IControl.h"

enum DragDirection : int32_t { DragVertical = 0, DragHorizontal = 1 };

class IRotaryControl : public IControl {
public:
  IRotaryControl(IPluginCore* plug, const Rect& rect, int paramIndex, const BlendSpec& blend, int direction,
                 double gearing);

  // [main thread] Upward movement raises the value; clamped, then pushed.
  void MouseDrag(int x, int y, int dx, int dy, const MouseMods& mods) override;

  int Direction() const { return direction; }
  double Gearing() const { return gearing; }

protected:
  int32_t direction;
  double gearing;
};
