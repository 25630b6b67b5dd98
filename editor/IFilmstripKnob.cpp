#include "editor/IFilmstripKnob.h"

#include "editor/IEditor.h"

namespace {
Rect FrameRect(int x, int y, const BitmapRecord& bitmap) {
  const int frames = bitmap.frameCount > 0 ? bitmap.frameCount : 1;
  return Rect(x, y, x + bitmap.width, y + bitmap.height / frames);
}
}  // namespace

IFilmstripKnob::IFilmstripKnob(IPluginCore* plugIn, int x, int y, int index,
                               const BitmapRecord& filmstrip, int dragDirection, double gear)
    : IRotaryControl(plugIn, FrameRect(x, y, filmstrip), index, BlendSpec{BlendAlpha, 1.0f},
                     dragDirection, gear),
      bitmap(filmstrip) {}

bool IFilmstripKnob::Draw(IEditor& graphics) {
  return graphics.BlitFrame(bitmap, rect, FrameForValue(Value(), bitmap.frameCount), &blend);
}
