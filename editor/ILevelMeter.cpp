/*
 * Shows a published level as lit segments and draws parameter-driven marks over them. Update
 * passes the level through the ballistics to SegmentsFor and requests a redraw only when the lit
 * count changes. Draw paints the bar from that count, then reads each mark's level afresh from the
 * aux values and places it with RowOf.
 */
#include "editor/ILevelMeter.h"

#include <algorithm>
#include <cmath>

#include "editor/IEditor.h"
#include "framework/IPluginCore.h"

namespace {

Rect BarAndMarks(int x, int y, const BitmapRecord& bar, const BitmapRecord& marks) {
  Rect r = IControl::FrameRect(x, y, bar);
  if (!marks.pixels) return r;
  const int markHeight = marks.height / std::max(1, marks.frameCount);
  // Half the extra width on each side, rounded up: marks 31 wide on a bar of 20 give 6.
  const int overhang = std::max(0, (marks.width - r.Width() + 1) / 2);
  // A mark centred on the bar's top or bottom row reaches half its height beyond it, so the
  // control's rectangle grows by that and one spare row.
  return Rect(r.left - overhang, r.top - markHeight / 2 - 1, r.right + overhang,
              r.bottom + markHeight / 2 + 1);
}

}  // namespace

ILevelMeter::ILevelMeter(IPluginCore* plugIn, int x, int y, const BitmapRecord& barPicture, int segmentPitch,
                         double low, double high, const MeterFeed& meterFeed,
                         const BitmapRecord& marksPicture)
    : IMeterControl(plugIn, BarAndMarks(x, y, barPicture, marksPicture), meterFeed),
      picture(barPicture),
      markPicture(marksPicture),
      bar(FrameRect(x, y, barPicture)),
      pitch(std::max(1, segmentPitch)),
      lowDb(low),
      highDb(high),
      ballistics(kHoldMs, kFallDbPerSecond, low) {}

void ILevelMeter::AddMark(int valueParam, int minusParam) {
  // A parameter pushes its value into its first entry only: marks share it.
  auto entryOf = [this](int param) {
    for (int i = 0; i < AuxParamCount(); ++i)
      if (AuxParamIndex(i) == param) return i;
    AddAuxParam(param);
    return AuxParamCount() - 1;
  };
  Mark m{entryOf(valueParam), -1};
  // Entries are kept as indices into the aux list, so -1 here means nothing is subtracted.
  if (minusParam >= 0) m.minusAux = entryOf(minusParam);
  marks.push_back(m);
}

double ILevelMeter::MarkDb(int mark) const {
  if (mark < 0 || mark >= static_cast<int>(marks.size()) || !plug) return lowDb;
  auto plain = [&](int aux) {
    const IPluginParameter* p = plug->ParamAt(AuxParamIndex(aux));
    return p ? p->FromNormalized(AuxValue(aux)) : 0.0;
  };
  const Mark& m = marks[static_cast<size_t>(mark)];
  return plain(m.aux) - (m.minusAux >= 0 ? plain(m.minusAux) : 0.0);
}

int ILevelMeter::SegmentsFor(double db) const {
  const int segments = bar.Height() / pitch;
  // The negated comparisons also return 0 for a NaN level, and an empty or reversed scale never
  // reaches the division.
  if (!(highDb > lowDb) || !(db > lowDb)) return 0;
  const double fraction = std::min(1.0, (db - lowDb) / (highDb - lowDb));
  return static_cast<int>(std::floor(fraction * segments + 0.5));
}

int ILevelMeter::RowOf(double db) const {
  const double fraction =
      highDb > lowDb ? std::min(1.0, std::max(0.0, (highDb - db) / (highDb - lowDb))) : 1.0;
  // Rows count down from highDb: on a scale of -60 to 0 dB, -15 dB lies a quarter of the way down.
  // Levels off the scale stay at its ends, and an empty scale gives the bottom.
  return bar.top + static_cast<int>(std::lround(fraction * bar.Height()));
}

void ILevelMeter::Update(bool flowing, int64_t nowMs) {
  if (flowing && feed.value)
    ballistics.Step(feed.value->load(std::memory_order_relaxed), nowMs);
  else
    ballistics.Rest();
  const int segments = SegmentsFor(ballistics.Shown());
  if (segments != lit) {
    lit = segments;
    MarkDirty(false);
  }
}

bool ILevelMeter::Draw(IEditor& graphics) {
  const int litRows = std::min(bar.Height(), lit * pitch);
  const int split = bar.bottom - litRows;
  const int frameHeight = bar.Height();
  if (split > bar.top) graphics.BlitBitmap(picture, Rect(bar.left, bar.top, bar.right, split), 0, 0, &blend);
  // The lit frame lies below the dark one in the picture: with height 100 and 20 lit rows, the
  // source starts at row 180.
  if (litRows > 0)
    graphics.BlitBitmap(picture, Rect(bar.left, split, bar.right, bar.bottom), 0,
                        frameHeight + split - bar.top, &blend);
  if (!markPicture.pixels) return true;
  const int markHeight = markPicture.height / std::max(1, markPicture.frameCount);
  const int markLeft = (bar.left + bar.right - markPicture.width) / 2;
  // Mark i uses frame i, so marks beyond the picture's frames are not drawn.
  for (int i = 0; i < static_cast<int>(marks.size()) && i < markPicture.frameCount; ++i) {
    const int top = RowOf(MarkDb(i)) - markHeight / 2;
    graphics.BlitBitmap(markPicture, Rect(markLeft, top, markLeft + markPicture.width, top + markHeight), 0,
                        i * markHeight, &blend);
  }
  return true;
}
