// Delays the input channels by a fixed number of samples, so that bypass keeps
// the timing of a plug-in that reports latency. One ring of `latency` doubles
// per input channel, zeroed whenever the delay is set.
#pragma once

#include <cstdint>
#include <vector>

class DelayLine {
public:
  DelayLine(int32_t inputs, int32_t outputs, int32_t delaySamples);

  // [main thread; allocates] new delay (negative counts as 0); rings zeroed.
  void SetDelay(int32_t delaySamples);
  int32_t Delay() const { return latency; }

  // [audio thread; no allocation] writes frames samples of each input channel
  // into its ring and outputs the samples written `latency` frames earlier; output
  // channels beyond the input count are untouched. In-place (same arrays) is fine.
  void Process(double* const* inputs, double* const* outputs, int32_t frames);

private:
  int32_t nIn;
  int32_t nOut;
  int32_t latency = 0;
  int32_t writePos = 0;
  std::vector<std::vector<double>> rings;
};
