// Level detector of a gate's key. The output is a power (the square of an amplitude, so
// 10 log10 of it is the level in dBFS), which the gate compares with its thresholds without a
// logarithm per sample:
//   Peak: y[k] = x[k]^2, the instantaneous level |x[k]|
//   RMS:  m[k] = (1 - a) x[k]^2 + a m[k-1], a = exp(-1 / (0.010 rate)), y[k] = m[k]
// The mean m is tracked in both modes, so switching mode between blocks is seamless. A sample
// that is not usable (SampleTools.h) counts as full scale (power 1) for that sample and never
// enters the mean. Channels are independent.
#pragma once

#include "dsp/TypedBaseFilter.h"

#include <vector>

namespace Oru {

class LevelDetectorFilter : public TypedBaseFilter<double> {
public:
  enum class Mode { Peak, Rms };
  static constexpr double rmsTimeMs = 10.0;
  static constexpr double fullScalePower = 1.0;

  explicit LevelDetectorFilter(int32_t channelCount);

  // Refuses a value outside the enumeration with std::out_of_range. [between blocks]
  void SetMode(Mode m);
  Mode GetMode() const { return mode; }
  // The factor a of the mean, from the sampling rate.
  double GetRmsMemory() const { return rmsMemory; }

  // Clears the mean. [between blocks; no allocation]
  void ResetState();
  // Port storage for blocks of up to size samples, and state for every channel.
  // [configuration; allocates]
  void ReserveBlockSize(int64_t size) override;
  // Port histories and the mean back to silence. [between blocks; no allocation]
  void ClearHistory() override;

protected:
  void ComputeBlock(int64_t size) override;
  void SamplingRatesChanged() override;

private:
  Mode mode = Mode::Peak;
  double rmsMemory = 0.0;
  std::vector<double> mean;
};

}  // namespace Oru
