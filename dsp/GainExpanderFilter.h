// Gain computer of the downward expander. Maps a power to a linear gain in [0, 1] through a
// 65536-entry table over the power relative to the threshold (entry i stands for i / 1024).
// In dB of amplitude an entry is -(slope - 1) * (L + sqrt(L^2 + softness)) / 2, with L the dB
// below the threshold: about 0 dB above it, -(slope - 1) * L far below, and a hyperbolic knee
// of about sqrt(softness) dB in between. Slope 1 means no expansion.
//
// The table is filled lazily: a slope or softness change only starts a new generation, and
// an entry is computed the first time a sample needs it in that generation, with the same
// expression as a full rebuild, so a gain never depends on when its entry was filled. A
// change thus costs O(1) where it is made, and a block pays only for the entries it touches.
#pragma once

#include "dsp/TypedBaseFilter.h"

#include <vector>

#if defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ORU_HAVE_SSE2_CONVERT 1
#endif

namespace Oru {

class GainExpanderFilter : public TypedBaseFilter<double> {
public:
  static constexpr int32_t tableSize = 65536;
  static constexpr double tableResolution = 1024.0;

  explicit GainExpanderFilter(int32_t channelCount);

  // Each refuses with std::out_of_range and changes nothing; slope and softness invalidate
  // the table. [main or audio thread; O(1), no allocation]
  void SetThreshold(double t);  // power, > 0
  void SetSlope(double s);      // >= 1
  void SetSoftness(double s);   // > 0
  // Fills every entry of the current generation now. [any thread; 65535 evaluations]
  void RebuildGainTable();

  double GetThreshold() const { return 1.0 / thresholdInverse; }
  double GetSlope() const { return slope; }
  double GetSoftness() const { return softness; }
  // The whole table for the current settings; fills what is missing first.
  const std::vector<double>& GetGainTable();
  // The gain of entry i for the current settings, filled on first use. i < tableSize.
  double GainEntry(uint32_t i) {
    if (entryGeneration[i] != generation) FillEntry(i);
    return gainTable[i];
  }
  // Whether entry i already holds its value for the current settings.
  bool EntryFilled(uint32_t i) const { return entryGeneration[i] == generation; }
  // The raw table storage, valid entries being those EntryFilled reports.
  const double* TableData() const { return gainTable.data(); }
  // Entries computed since construction (each fill of one entry counts once).
  uint64_t EntriesComputed() const { return entriesComputed; }

  // Table index for a relative power times 1024, truncated toward zero: a value just below 0
  // truncates to entry 0 like silence; NaN, infinities, values of -1 and less and values past
  // the table all take the last entry.
  static uint32_t TableIndex(double v) {
#if ORU_HAVE_SSE2_CONVERT
    // The truncating conversion answers 0x80000000 for NaN and for everything outside the
    // int32 range, so one unsigned test sorts out every value the table does not cover.
    const auto i = static_cast<uint32_t>(_mm_cvttsd_si32(_mm_set_sd(v)));
    return i < static_cast<uint32_t>(tableSize) ? i : tableSize - 1;
#else
    if (v > -1.0 && v < static_cast<double>(tableSize)) return static_cast<uint32_t>(static_cast<int32_t>(v));
    return tableSize - 1;
#endif
  }

  // Entry i of the table for a slope and a softness; the one expression every fill uses.
  static double ComputeEntry(int32_t i, double slope, double softness);

  bool ComputesRanges() const override { return true; }

protected:
  void ComputeBlock(int64_t size) override { ComputeRange(0, size); }
  void ComputeRange(int64_t begin, int64_t end) override;

  double thresholdInverse = 1.0;
  double slope = 1.0;
  double softness = 0.0001;
  std::vector<double> gainTable;

private:
  void FillEntry(uint32_t i);
  void Invalidate();

  // An entry is valid when its stamp equals the current generation.
  std::vector<uint32_t> entryGeneration;
  uint32_t generation = 1;
  uint64_t entriesComputed = 0;
};

}  // namespace Oru
