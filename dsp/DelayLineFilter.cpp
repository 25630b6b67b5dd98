#include "dsp/DelayLineFilter.h"

#include "dsp/SampleTools.h"

#include <algorithm>
#include <stdexcept>

namespace Oru {

namespace {

// n samples out of a ring of length m, starting at start and wrapping.
void ReadRing(const double* ring, int64_t m, int64_t start, double* to, int64_t n) {
  const int64_t first = std::min(n, m - start);
  CopySamples(ring + start, to, first);
  CopySamples(ring, to + first, n - first);
}

void WriteRing(double* ring, int64_t m, int64_t start, const double* from, int64_t n) {
  const int64_t first = std::min(n, m - start);
  CopySamples(from, ring + start, first);
  CopySamples(from + first, ring, n - first);
}

}  // namespace

DelayLineFilter::DelayLineFilter(int32_t channelCount, int64_t maximumDelay_)
    : TypedBaseFilter<double>(channelCount, channelCount) {
  SetMaximumDelay(maximumDelay_);
}

void DelayLineFilter::SetMaximumDelay(int64_t samples) {
  if (samples < 0) throw std::out_of_range("Maximum delay must be a positive number of samples");
  line.assign(static_cast<size_t>(samples) * static_cast<size_t>(outputPortCount), 0.0);
  maximumDelay = samples;
  delay = std::min(delay, samples);
  writePosition = 0;
}

void DelayLineFilter::SetDelay(int64_t samples) {
  if (samples < 0 || samples > maximumDelay)
    throw std::out_of_range("Delay must be between 0 and the maximum delay");
  delay = samples;
}

void DelayLineFilter::ResetState() { std::fill(line.begin(), line.end(), 0.0); }

void DelayLineFilter::ReserveBlockSize(int64_t size) {
  TypedBaseFilter<double>::ReserveBlockSize(size);
  const size_t length = static_cast<size_t>(maximumDelay) * static_cast<size_t>(outputPortCount);
  if (line.size() != length) {
    // A new channel count starts a silent line.
    line.assign(length, 0.0);
    writePosition = 0;
  }
}

void DelayLineFilter::ClearHistory() {
  TypedBaseFilter<double>::ClearHistory();
  ResetState();
}

void DelayLineFilter::ComputeBlock(int64_t size) {
  const int64_t m = maximumDelay;
  for (int32_t c = 0; c < outputPortCount; ++c) {
    const double* x = inputBlock[static_cast<size_t>(c)];
    double* y = outputBlock[static_cast<size_t>(c)];
    if (m == 0) {
      CopySamples(x, y, size);
      continue;
    }
    double* ring = line.data() + static_cast<size_t>(c) * static_cast<size_t>(m);
    // The first outputs are the last `delay` inputs before this block, the rest this block.
    const int64_t fromRing = std::min(delay, size);
    if (fromRing > 0) ReadRing(ring, m, (writePosition - delay + m) % m, y, fromRing);
    CopySamples(x, y + fromRing, size - fromRing);
    // Keep the newest m inputs, for any delay the next block may ask for.
    const int64_t kept = std::min(size, m);
    WriteRing(ring, m, (writePosition + size - kept) % m, x + (size - kept), kept);
  }
  if (m > 0) writePosition = (writePosition + size) % m;
}

}  // namespace Oru
