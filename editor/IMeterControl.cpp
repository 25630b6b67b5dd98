#include "editor/IMeterControl.h"

#include "editor/IEditor.h"

IMeterControl::IMeterControl(IPluginCore* plugIn, const Rect& r, const MeterFeed& meterFeed)
    : IControl(plugIn, r, -1, BlendSpec{BlendAlpha, 1.0f}), feed(meterFeed) {}

void IMeterControl::Idle() {
  const int64_t now = editor ? editor->NowMilliseconds() : 0;
  const uint32_t sequence = feed.sequence ? feed.sequence->load(std::memory_order_acquire) : 0;
  // What was published before the first look may be long over: it only sets
  // the count to compare with.
  if (!primed) {
    primed = true;
    lastSequence = sequence;
    lastArrivalMs = now - kQuietMs;
  } else if (sequence != lastSequence) {
    lastSequence = sequence;
    lastArrivalMs = now;
  }
  Update(now - lastArrivalMs < kQuietMs, now);
}
