// A vertical level meter in dB: a bar of segments that rises from the
// bottom (lowDb) to the top (highDb), drawn from a picture of two frames of
// the bar's size (every segment dark, then every segment lit), with the
// meter ballistics (a peak held kHoldMs, then falling kFallDbPerSecond).
// Marks drawn over it show levels that follow parameters: each at one
// parameter's plain value, less another's if given (a gate's open and close
// thresholds), from a picture with one frame per mark, centred on its level.
#pragma once

#include <vector>

#include "editor/IMeterControl.h"
#include "editor/MeterBallistics.h"

class ILevelMeter : public IMeterControl {
public:
  static constexpr double kHoldMs = 1000.0;
  static constexpr double kFallDbPerSecond = 20.0;

  // The bar at (x, y), one frame of bar (a record of two frames); segmentPitch: pixels per segment,
  // the lit height is always whole segments. marks may be an empty record.
  // The control's rectangle holds the bar and the marks' overhang.
  ILevelMeter(IPluginCore* plug, int x, int y, const BitmapRecord& bar, int segmentPitch, double lowDb,
              double highDb, const MeterFeed& feed, const BitmapRecord& marks);

  // [main thread, building] The next mark (its frame is the next of the
  // marks picture) at paramIndex's plain value less minusParamIndex's.
  void AddMark(int paramIndex, int minusParamIndex = -1);

  // [main thread]
  bool Draw(IEditor& graphics) override;

  // What is shown: the level in dB, the lit segments, a mark's level in dB.
  double ShownDb() const { return ballistics.Shown(); }
  int LitSegments() const { return lit; }
  double MarkDb(int mark) const;
  const Rect& BarRect() const { return bar; }

protected:
  void Update(bool flowing, int64_t nowMs) override;
  int SegmentsFor(double db) const;
  int RowOf(double db) const;

  BitmapRecord picture;
  BitmapRecord markPicture;
  Rect bar;
  int pitch;
  double lowDb;
  double highDb;
  MeterBallistics ballistics;
  int lit = 0;
  struct Mark {
    int aux;       // the value's entry in auxParams
    int minusAux;  // or -1
  };
  std::vector<Mark> marks;
};
