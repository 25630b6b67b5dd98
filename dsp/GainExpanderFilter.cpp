#include "dsp/GainExpanderFilter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Oru {

GainExpanderFilter::GainExpanderFilter(int32_t channelCount)
    : TypedBaseFilter<double>(channelCount, channelCount),
      gainTable(static_cast<size_t>(tableSize), 0.0),
      entryGeneration(static_cast<size_t>(tableSize), 0) {}

void GainExpanderFilter::SetThreshold(double t) {
  if (!(t > 0.0)) throw std::out_of_range("Threshold factor must be strictly positive value");
  thresholdInverse = 1.0 / t;
}

void GainExpanderFilter::SetSlope(double s) {
  if (!(s >= 1.0)) throw std::out_of_range("Slope factor must be higher than or equal to 1");
  slope = s;
  Invalidate();
}

void GainExpanderFilter::SetSoftness(double s) {
  if (!(s > 0.0)) throw std::out_of_range("Softness factor must be strictly positive value");
  softness = s;
  Invalidate();
}

void GainExpanderFilter::Invalidate() {
  if (++generation == 0) {
    // Once in 2^32 changes the stamps would come round again: clear them.
    std::fill(entryGeneration.begin(), entryGeneration.end(), 0u);
    generation = 1;
  }
}

double GainExpanderFilter::ComputeEntry(int32_t i, double slope, double softness) {
  // More than about 30 dB below the threshold: closed, whatever the slope.
  if (i == 0) return 0.0;
  const double r = i * 0.0009765625;
  const double L = std::log10(r) * -10.0;
  const double q = std::sqrt(L * L + softness);
  const double e = (q + L) / -40.0;
  return std::pow(10.0, (slope - 1.0) * e);
}

void GainExpanderFilter::FillEntry(uint32_t i) {
  gainTable[i] = ComputeEntry(static_cast<int32_t>(i), slope, softness);
  entryGeneration[i] = generation;
  ++entriesComputed;
}

void GainExpanderFilter::RebuildGainTable() {
  for (uint32_t i = 0; i < static_cast<uint32_t>(tableSize); ++i)
    if (entryGeneration[i] != generation) FillEntry(i);
}

const std::vector<double>& GainExpanderFilter::GetGainTable() {
  RebuildGainTable();
  return gainTable;
}

void GainExpanderFilter::ComputeRange(int64_t begin, int64_t end) {
  // Locals: the output arrays could alias the members as far as the compiler knows.
  double* const table = gainTable.data();
  const uint32_t* const stamps = entryGeneration.data();
  const uint32_t current = generation;
  const double inverse = thresholdInverse;
  for (int32_t c = 0; c < outputPortCount; ++c) {
    const double* x = inputBlock[static_cast<size_t>(c)];
    double* y = outputBlock[static_cast<size_t>(c)];
    int64_t k = begin;
#if ORU_HAVE_SSE2_CONVERT
    // Two samples at a time, with the products and the truncation TableIndex uses (the packed
    // conversion answers 0x80000000 where the scalar one does), so every index is the same.
    const __m128d scale = _mm_set1_pd(inverse);
    const __m128d resolution = _mm_set1_pd(tableResolution);
    constexpr auto last = static_cast<uint32_t>(tableSize - 1);
    for (; k + 2 <= end; k += 2) {
      const __m128i both = _mm_cvttpd_epi32(_mm_mul_pd(_mm_mul_pd(_mm_loadu_pd(x + k), scale), resolution));
      auto i0 = static_cast<uint32_t>(_mm_cvtsi128_si32(both));
      auto i1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(both, 1)));
      i0 = i0 <= last ? i0 : last;
      i1 = i1 <= last ? i1 : last;
      if (__builtin_expect((stamps[i0] != current) | (stamps[i1] != current), 0)) {
        if (stamps[i0] != current) FillEntry(i0);
        if (stamps[i1] != current) FillEntry(i1);
      }
      y[k] = table[i0];
      y[k + 1] = table[i1];
    }
#endif
    for (; k < end; ++k) {
      const uint32_t i = TableIndex((x[k] * inverse) * tableResolution);
      // Filling is the rare case: the common path runs straight through.
      if (__builtin_expect(stamps[i] != current, 0)) FillEntry(i);
      y[k] = table[i];
    }
  }
}

}  // namespace Oru
