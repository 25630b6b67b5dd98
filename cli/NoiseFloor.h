// An input's noise floor for --auto-threshold: the RMS of each 50 ms frame of
// all channels together (the mean square over every sample of the frame), and
// the level a given share of those frames lies below.
#pragma once

#include <cstdint>
#include <vector>

namespace OruCli {

class NoiseFloor {
public:
  NoiseFloor(int channels, double sampleRate);

  // Interleaved frames, in order; non-finite samples count as silence.
  void Add(const double* interleaved, std::int64_t frames);
  // The level in dBFS at fraction p (0..1) of the sorted frame levels,
  // interpolated between neighbours. Whole frames only; a file shorter than
  // one frame gives its only, partial one. Digital silence reads -200 dBFS;
  // no samples at all read -200 too.
  double PercentileDb(double p) const;

private:
  int channels;
  std::int64_t frameLength;
  std::int64_t inFrame = 0;
  double sum = 0.0;
  std::vector<double> levels;  // dBFS of each whole frame
};

// Level of a frame without energy.
constexpr double kSilentDb = -200.0;
// The share of frames below the floor.
constexpr double kFloorPercentile = 0.10;

}  // namespace OruCli
