/*
 * Delays each input channel through a ring of `latency` samples. The rings share one write
 * position, so the channels stay in step; SetDelay clears both together. Process swaps each new
 * sample for the oldest one in the ring, and a delay of 0 is a plain copy.
 */
#include "framework/DelayLine.h"

#include <cstddef>

using std::size_t;

DelayLine::DelayLine(int32_t inputs, int32_t outputs, int32_t delaySamples)
    : nIn(inputs < 0 ? 0 : inputs), nOut(outputs < 0 ? 0 : outputs) {
  rings.resize(static_cast<size_t>(nIn));
  SetDelay(delaySamples);
}

void DelayLine::SetDelay(int32_t delaySamples) {
  latency = delaySamples < 0 ? 0 : delaySamples;
  writePos = 0;
  for (auto& ring : rings) ring.assign(static_cast<size_t>(latency), 0.0);
}

void DelayLine::Process(double* const* inputs, double* const* outputs, int32_t frames) {
  if (frames <= 0 || !inputs || !outputs) return;
  if (latency == 0) {
    for (int32_t c = 0; c < nIn && c < nOut; ++c) {
      if (inputs[c] && outputs[c] && inputs[c] != outputs[c])
        for (int32_t i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i];
    }
    return;
  }
  int32_t pos = writePos;
  for (int32_t c = 0; c < nIn; ++c) {
    std::vector<double>& ring = rings[static_cast<size_t>(c)];
    const double* in = inputs[c];
    double* out = c < nOut ? outputs[c] : nullptr;
    // Each channel starts at the same place: with latency 3 and writePos 2, four frames visit 2,
    // 0, 1, 2 and leave 0.
    pos = writePos;
    for (int32_t i = 0; i < frames; ++i) {
      double delayed = ring[static_cast<size_t>(pos)];
      ring[static_cast<size_t>(pos)] = in ? in[i] : 0.0;  // read first: in and out may be one array
      if (out) out[i] = delayed;
      if (++pos == latency) pos = 0;
    }
  }
  writePos = pos;
}
