// A rotary knob drawn from a filmstrip: the value picks the nearest of the
// strip's frames (value 0 the first, 1 the last), composited with the
// picture's alpha over what lies below.
#pragma once

#include "editor/IRotaryControl.h"

class IFilmstripKnob : public IRotaryControl {
public:
  // rect is one frame at (x, y); blend is alpha at weight 1.
  IFilmstripKnob(IPluginCore* plug, int x, int y, int paramIndex, const BitmapRecord& bitmap, int direction,
                 double gearing);

  // [main thread]
  bool Draw(IEditor& graphics) override;

  const BitmapRecord& Picture() const { return bitmap; }

protected:
  BitmapRecord bitmap;
};
