// Delay line: y[k] = x[k - delay], delay a whole number of samples, for the lookahead that
// lets a gate open before the transient reaches the output. Each channel keeps the last
// maximumDelay input samples in a ring allocated at set-up, so processing never allocates and
// a delay change between blocks reads real past samples at once (a jump in the signal, as any
// change of delay gives). Samples are copied exactly, garbage included. Channels are
// independent.
#pragma once

#include "dsp/TypedBaseFilter.h"

#include <vector>

namespace Oru {

class DelayLineFilter : public TypedBaseFilter<double> {
public:
  // maximumDelay >= 0 samples; 10 ms at 192 kHz is 1920.
  DelayLineFilter(int32_t channelCount, int64_t maximumDelay);

  // Re-sizes the line, which starts silent again; a longer delay is shortened to fit.
  // Refuses a negative size with std::out_of_range. [main thread; allocates]
  void SetMaximumDelay(int64_t samples);
  int64_t GetMaximumDelay() const { return maximumDelay; }

  // 0 ... maximumDelay samples, otherwise std::out_of_range and nothing changes.
  // [between blocks; no allocation]
  void SetDelay(int64_t samples);
  int64_t GetDelay() const { return delay; }

  // Silences the line. [between blocks; no allocation]
  void ResetState();
  // Port storage for blocks of up to size samples, and a line for every channel.
  // [configuration; allocates]
  void ReserveBlockSize(int64_t size) override;
  // Port histories and the line back to silence. [between blocks; no allocation]
  void ClearHistory() override;

protected:
  void ComputeBlock(int64_t size) override;

private:
  int64_t maximumDelay = 0;
  int64_t delay = 0;
  int64_t writePosition = 0;  // where the next input sample goes, the same for every channel
  std::vector<double> line;   // channel c at c * maximumDelay
};

}  // namespace Oru
