/*
 * Turns a published gain in dB, negated into a reduction, into a count of lit segments. Update
 * steps or rests the ballistics, stores the count in lit and marks the control dirty only when it
 * changes; Draw works from lit alone.
 */
#include "editor/IGainReductionMeter.h"

#include <algorithm>
#include <cmath>

#include "editor/IEditor.h"
#include "framework/IPluginCore.h"

IGainReductionMeter::IGainReductionMeter(IPluginCore* plugIn, int x, int y, const BitmapRecord& barPicture,
                                         int segmentPitch, int rangeParamIndex, const MeterFeed& meterFeed)
    : IMeterControl(plugIn, FrameRect(x, y, barPicture), meterFeed),
      picture(barPicture),
      pitch(std::max(1, segmentPitch)),
      ballistics(kHoldMs, kFallDbPerSecond, 0.0) {
  // ScaleDb reads this parameter as aux entry 0, so it must stay the first one added.
  AddAuxParam(rangeParamIndex);
}

double IGainReductionMeter::ScaleDb() const {
  const IPluginParameter* p = plug ? plug->ParamAt(AuxParamIndex(0)) : nullptr;
  return p ? -p->FromNormalized(AuxValue(0)) : 0.0;
}

int IGainReductionMeter::SegmentsFor(double reductionDb) const {
  const double scale = ScaleDb();
  // A range of 0 dB reduces nothing: nothing to show.
  if (!(scale > 0.0) || !(reductionDb > 0.0)) return 0;
  const int segments = rect.Height() / pitch;
  // Rounds to the nearest segment: height 60 and pitch 3 give 20 segments, so 10 dB on a 40 dB
  // scale lights 5.
  return static_cast<int>(std::floor(std::min(1.0, reductionDb / scale) * segments + 0.5));
}

void IGainReductionMeter::Update(bool flowing, int64_t nowMs) {
  if (flowing && feed.value)
    ballistics.Step(-static_cast<double>(feed.value->load(std::memory_order_relaxed)), nowMs);
  else
    ballistics.Rest();
  // A new range redraws the same reduction on its new scale here too.
  const int segments = SegmentsFor(ballistics.Shown());
  if (segments != lit) {
    lit = segments;
    MarkDirty(false);
  }
}

bool IGainReductionMeter::Draw(IEditor& graphics) {
  const int litRows = std::min(rect.Height(), lit * pitch);
  const int split = rect.top + litRows;
  if (litRows > 0)
    graphics.BlitBitmap(picture, Rect(rect.left, rect.top, rect.right, split), 0, rect.Height(), &blend);
  // The source row starts at litRows so the dark segments line up with their place in the full
  // bar.
  if (split < rect.bottom)
    graphics.BlitBitmap(picture, Rect(rect.left, split, rect.right, rect.bottom), 0, litRows, &blend);
  return true;
}
