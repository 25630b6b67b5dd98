/*
 * Filters each channel with one second-order recurrence, carrying two past inputs and two past
 * outputs per channel from block to block. Coefficients are shared by the channels and worked out
 * only when the cutoff or a sampling rate changes, so a block just reads them. When the filter is
 * off, blocks are copied, yet the state still follows the signal.
 */
#include "dsp/BiquadFilter.h"

#include "dsp/SampleTools.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Oru {

BiquadFilter::BiquadFilter(int32_t channelCount, Shape shape_)
    : TypedBaseFilter<double>(channelCount, channelCount),
      shape(shape_),
      frequency(shape_ == Shape::HighPass ? minimumFrequency : maximumFrequency),
      history(static_cast<size_t>(outputPortCount)) {}

void BiquadFilter::SetFrequency(double hz) {
  // Written as a negated range test so that NaN is refused too.
  if (!(hz >= minimumFrequency && hz <= maximumFrequency))
    throw std::out_of_range("Frequency must be between 20 and 20000 Hz");
  frequency = hz;
  UpdateCoefficients();
}

bool BiquadFilter::IsPassThrough() const {
  return shape == Shape::HighPass ? frequency <= minimumFrequency : frequency >= maximumFrequency;
}

void BiquadFilter::ResetState() { std::fill(history.begin(), history.end(), History{}); }

void BiquadFilter::ReserveBlockSize(int64_t size) {
  TypedBaseFilter<double>::ReserveBlockSize(size);
  // ComputeBlock indexes this by channel, so it must run after the port count grows; channels that
  // remain keep their state.
  history.resize(static_cast<size_t>(outputPortCount));
}

void BiquadFilter::ClearHistory() {
  TypedBaseFilter<double>::ClearHistory();
  ResetState();
}

void BiquadFilter::SamplingRatesChanged() { UpdateCoefficients(); }

void BiquadFilter::UpdateCoefficients() {
  const double rate = outputSamplingRate;
  // With no rate set yet, the identity coefficients avoid a division by zero below.
  if (IsPassThrough() || rate <= 0.0) {
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
    return;
  }
  // At 32000 Hz a cutoff of 18000 becomes 15680, which keeps w0 below pi and alpha positive.
  const double f = std::min(frequency, 0.49 * rate);
  const double w0 = 6.283185307179586 * f / rate;
  const double c = std::cos(w0);
  const double alpha = std::sin(w0) * 0.7071067811865476;  // sin w0 / (2 Q), Q = 1/sqrt(2)
  const double a0 = 1.0 + alpha;
  // This scaling gives a low-pass unit gain at 0 Hz, while the high-pass b terms sum to zero
  // there.
  const double edge = (shape == Shape::LowPass ? 1.0 - c : 1.0 + c) / 2.0;
  b0 = edge / a0;
  b1 = (shape == Shape::LowPass ? 2.0 * edge : -2.0 * edge) / a0;
  b2 = edge / a0;
  a1 = -2.0 * c / a0;
  a2 = (1.0 - alpha) / a0;
}

void BiquadFilter::ComputeBlock(int64_t size) {
  const bool through = IsPassThrough();
  for (int32_t c = 0; c < outputPortCount; ++c) {
    const double* x = inputBlock[static_cast<size_t>(c)];
    double* y = outputBlock[static_cast<size_t>(c)];
    History& h = history[static_cast<size_t>(c)];
    if (through) {
      CopySamples(x, y, size);
      // Keep the state current, so switching the filter on starts from the recent signal.
      for (int64_t k = std::max<int64_t>(0, size - 2); k < size; ++k) {
        // A one-sample block passes here once, moving the older x1 into x2.
        const double v = IsUsableSample(x[k]) ? x[k] : 0.0;
        h.x2 = h.x1;
        h.x1 = v;
        h.y2 = h.y1;
        h.y1 = v;
      }
      continue;
    }
    double x1 = h.x1, x2 = h.x2, y1 = h.y1, y2 = h.y2;
    if (AllUsable(x, size)) {
      for (int64_t k = 0; k < size; ++k) {
        // The previous output comes last, so only one product and one sum wait for it.
        const double out = (b0 * x[k] + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
        x2 = x1;
        x1 = x[k];
        y2 = y1;
        y1 = out;
        y[k] = out;
      }
    } else {
      for (int64_t k = 0; k < size; ++k) {
        const bool usable = IsUsableSample(x[k]);
        const double v = usable ? x[k] : 0.0;
        const double out = (b0 * v + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = out;
        // The state took the finite out, so a bad sample never enters the recursion.
        y[k] = usable ? out : x[k];
      }
    }
    // A decaying tail would otherwise end in denormals, which are slow on some machines.
    if (std::fabs(y1) < 1e-30 && std::fabs(y2) < 1e-30) y1 = y2 = 0.0;
    h = History{x1, x2, y1, y2};
  }
}

}  // namespace Oru
