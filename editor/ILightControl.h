// A light that shows a state the audio thread publishes (a gate open or
// holding): frame 1 of its picture off, frame 2 on; off once publications
// have stopped.
#pragma once

#include "editor/IMeterControl.h"

class ILightControl : public IMeterControl {
public:
  // rect is one frame at (x, y).
  ILightControl(IPluginCore* plug, int x, int y, const BitmapRecord& picture, const MeterFeed& feed);

  // [main thread]
  bool Draw(IEditor& graphics) override;

  bool On() const { return on; }

protected:
  void Update(bool flowing, int64_t nowMs) override;

  BitmapRecord picture;
  bool on = false;
};
