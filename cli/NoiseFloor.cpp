/*
 * Add streams samples into a running sum of squares and turns each completed frame into one level,
 * which PercentileDb later sorts in a copy. The sum and its frame count carry over between Add
 * calls, so blocks need not line up with frames. Memory grows by one double per completed frame.
 */
#include "cli/NoiseFloor.h"

#include <algorithm>
#include <cmath>

#include "cli/Analysis.h"

namespace OruCli {

namespace {

double Db(double meanSquare) {
  return meanSquare > 0.0 ? std::max(10.0 * std::log10(meanSquare), kSilentDb) : kSilentDb;
}

}  // namespace

NoiseFloor::NoiseFloor(int channelCount, double sampleRate)
    : channels(std::max(1, channelCount)), frameLength(FrameLength(sampleRate)) {}

void NoiseFloor::Add(const double* interleaved, std::int64_t frames) {
  for (std::int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const double v = interleaved[f * channels + c];
      if (std::isfinite(v)) sum += v * v;
    }
    if (++inFrame == frameLength) {
      levels.push_back(Db(sum / static_cast<double>(frameLength * channels)));
      inFrame = 0;
      sum = 0.0;
    }
  }
}

double NoiseFloor::PercentileDb(double p) const {
  std::vector<double> order = levels;
  if (order.empty()) {
    if (inFrame == 0) return kSilentDb;
    order.push_back(Db(sum / static_cast<double>(inFrame * channels)));
  }
  std::sort(order.begin(), order.end());
  // Five levels at p 0.10 give 0.4, which is 40% of the way from the lowest level to the next.
  const double at = std::clamp(p, 0.0, 1.0) * static_cast<double>(order.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(at));
  const std::size_t hi = std::min(lo + 1, order.size() - 1);
  return order[lo] + (order[hi] - order[lo]) * (at - static_cast<double>(lo));
}

}  // namespace OruCli
