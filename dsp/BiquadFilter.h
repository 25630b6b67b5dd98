// Second-order Butterworth high-pass or low-pass (Q = 1/sqrt(2)), the bilinear design with the
// cutoff prewarped, coefficients normalised by a0:
//   w0 = 2 pi f / rate, c = cos w0, alpha = sin w0 / (2 Q)
//   low-pass:  b = ((1 - c) / 2, 1 - c, (1 - c) / 2)
//   high-pass: b = ((1 + c) / 2, -(1 + c), (1 + c) / 2)
//   a = (1 + alpha, -2 c, 1 - alpha)
//   y[k] = b0 x[k] + b1 x[k-1] + b2 x[k-2] - a1 y[k-1] - a2 y[k-2]   (direct form I)
// |H| at frequency g is 1 / sqrt(1 + r^4) (low-pass) or r^2 / sqrt(1 + r^4) (high-pass) with
// r = tan(pi g / rate) / tan(pi f / rate). A high-pass at 20 Hz and a low-pass at 20000 Hz are
// "off": the output is the input, bit for bit. Direct form I keeps the state as past inputs and
// outputs, so a frequency change between blocks only swaps coefficients, without a reset.
// Samples that are not usable (SampleTools.h) are passed on as they are and enter the state as 0.
// Channels are independent.
#pragma once

#include "dsp/TypedBaseFilter.h"

#include <vector>

namespace Oru {

class BiquadFilter : public TypedBaseFilter<double> {
public:
  enum class Shape { HighPass, LowPass };
  static constexpr double minimumFrequency = 20.0;     // a high-pass here is off
  static constexpr double maximumFrequency = 20000.0;  // a low-pass here is off

  // Starts off: at 20 Hz for a high-pass, at 20000 Hz for a low-pass.
  BiquadFilter(int32_t channelCount, Shape shape);

  // Cutoff in Hz, 20 ... 20000, otherwise std::out_of_range and nothing changes. Above 0.49 of
  // the rate the design uses 0.49 of the rate, so the filter stays stable at any rate.
  // [main or audio thread, between blocks; no allocation]
  void SetFrequency(double hz);
  double GetFrequency() const { return frequency; }
  Shape GetShape() const { return shape; }
  bool IsPassThrough() const;

  // Clears the past inputs and outputs. [between blocks; no allocation]
  void ResetState();
  // Port storage for blocks of up to size samples, and state for every channel.
  // [configuration; allocates]
  void ReserveBlockSize(int64_t size) override;
  // Port histories and the past inputs and outputs back to silence. [between blocks; no allocation]
  void ClearHistory() override;

protected:
  void ComputeBlock(int64_t size) override;
  void SamplingRatesChanged() override;

private:
  struct History {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  };
  void UpdateCoefficients();

  Shape shape;
  double frequency;
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  std::vector<History> history;
};

}  // namespace Oru
