// A vertical gain-reduction meter: a bar of segments that grows down from
// the top (no reduction) to the bottom (the reduction a parameter sets as
// the deepest, e.g. a gate's range; its plain value in dB, 0 or below),
// drawn from a picture of two frames of the bar's size (dark, then lit),
// with the meter ballistics (the deepest reduction held kHoldMs, then
// recovering kFallDbPerSecond). The feed gives the gain in dB (0 or below).
#pragma once

#include "editor/IMeterControl.h"
#include "editor/MeterBallistics.h"

class IGainReductionMeter : public IMeterControl {
public:
  static constexpr double kHoldMs = 1000.0;
  static constexpr double kFallDbPerSecond = 20.0;

  // The bar at (x, y), one frame of bar (a record of two frames);
  // segmentPitch: pixels per segment. rangeParamIndex: the parameter whose
  // plain value is the bottom of the scale.
  IGainReductionMeter(IPluginCore* plug, int x, int y, const BitmapRecord& bar, int segmentPitch,
                      int rangeParamIndex, const MeterFeed& feed);

  // [main thread]
  bool Draw(IEditor& graphics) override;

  // The reduction shown in dB (0 or above), the scale's depth, the lit segments.
  double ShownReductionDb() const { return ballistics.Shown(); }
  double ScaleDb() const;
  int LitSegments() const { return lit; }

protected:
  void Update(bool flowing, int64_t nowMs) override;
  int SegmentsFor(double reductionDb) const;

  BitmapRecord picture;
  int pitch;
  MeterBallistics ballistics;
  int lit = 0;
};
