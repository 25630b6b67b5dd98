/*
 * Samples the published flag on each Update and redraws only when the shown state changes.
 */
#include "editor/ILightControl.h"

#include "editor/IEditor.h"

ILightControl::ILightControl(IPluginCore* plugIn, int x, int y, const BitmapRecord& lightPicture,
                             const MeterFeed& meterFeed)
    : IMeterControl(plugIn, FrameRect(x, y, lightPicture), meterFeed), picture(lightPicture) {}

void ILightControl::Update(bool flowing, int64_t) {
  // A feed without a flag reads as off, as does one that has stopped flowing.
  const bool now = flowing && feed.flag && feed.flag->load(std::memory_order_relaxed);
  if (now != on) {
    on = now;
    MarkDirty(false);
  }
}

bool ILightControl::Draw(IEditor& graphics) { return graphics.BlitFrame(picture, rect, on ? 2 : 1, &blend); }
