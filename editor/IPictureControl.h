// A control that shows one frame of a bitmap picked by its value; the editor's
// background is the only one (one frame, bound to no parameter, copied).
#pragma once

#include "editor/IControl.h"

class IPictureControl : public IControl {
public:
  // rect = (x, y, x + width, y + height / frameCount) of the picture; weight 1.
  IPictureControl(IPluginCore* plug, int x, int y, int paramIndex, const BitmapRecord& bitmap, int blendMode);

  // [main thread]
  bool Draw(IEditor& graphics) override;

  const BitmapRecord& Picture() const { return bitmap; }

protected:
  BitmapRecord bitmap;
};
