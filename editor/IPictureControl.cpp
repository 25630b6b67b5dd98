#include "editor/IPictureControl.h"

#include "editor/IEditor.h"

namespace {
Rect FrameRect(int x, int y, const BitmapRecord& bitmap) {
  const int frames = bitmap.frameCount > 0 ? bitmap.frameCount : 1;
  return Rect(x, y, x + bitmap.width, y + bitmap.height / frames);
}
}  // namespace

IPictureControl::IPictureControl(IPluginCore* plugIn, int x, int y, int index,
                                 const BitmapRecord& picture, int blendMode)
    : IControl(plugIn, FrameRect(x, y, picture), index, BlendSpec{blendMode, 1.0f}),
      bitmap(picture) {}

bool IPictureControl::Draw(IEditor& graphics) {
  return graphics.BlitFrame(bitmap, rect, FrameForValue(Value(), bitmap.frameCount), &blend);
}
