// The base of controls that show what the audio thread publishes (meters,
// lights): at each tick of the editor it looks whether publications still
// arrive; while they do the control follows its feed, and once they have
// stopped for kQuietMs (transport stopped, processing off, plug-in bypassed
// by the host) it goes to rest. A control bound to no parameter: clicks on
// it send nothing.
#pragma once

#include <cstdint>

#include "editor/IControl.h"
#include "editor/MeterFeed.h"

class IMeterControl : public IControl {
public:
  // Publications that stopped this long ago count as stopped.
  static constexpr int64_t kQuietMs = 200;

  IMeterControl(IPluginCore* plug, const Rect& rect, const MeterFeed& feed);

  // [main thread, each tick] Reads the feed and updates what the control shows.
  void Idle() override;

  const MeterFeed& Feed() const { return feed; }

protected:
  // [main thread] flowing: publications arrive. Marks the control dirty only
  // when its pixels change.
  virtual void Update(bool flowing, int64_t nowMs) = 0;

  MeterFeed feed;

private:
  bool primed = false;
  uint32_t lastSequence = 0;
  int64_t lastArrivalMs = 0;
};
