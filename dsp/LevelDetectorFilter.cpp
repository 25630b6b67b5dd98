/*
 * Squares each channel's samples and keeps a running mean of the squares that outlives the block.
 * ComputeBlock picks one of three loops per channel: a fast one for peak output, a plain one for
 * RMS output, and a checked one as soon as a block holds an unusable sample. All three advance the
 * mean by the same recursion.
 */
#include "dsp/LevelDetectorFilter.h"

#include "dsp/SampleTools.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Oru {

LevelDetectorFilter::LevelDetectorFilter(int32_t channelCount)
    : TypedBaseFilter<double>(channelCount, channelCount), mean(static_cast<size_t>(outputPortCount), 0.0) {}

void LevelDetectorFilter::SetMode(Mode m) {
  if (m != Mode::Peak && m != Mode::Rms) throw std::out_of_range("Detector mode must be Peak or RMS");
  mode = m;
}

void LevelDetectorFilter::ResetState() { std::fill(mean.begin(), mean.end(), 0.0); }

void LevelDetectorFilter::ReserveBlockSize(int64_t size) {
  TypedBaseFilter<double>::ReserveBlockSize(size);
  // Channels that remain keep their mean; added ones start from silence.
  mean.resize(static_cast<size_t>(outputPortCount), 0.0);
}

void LevelDetectorFilter::ClearHistory() {
  TypedBaseFilter<double>::ClearHistory();
  ResetState();
}

void LevelDetectorFilter::SamplingRatesChanged() {
  const double rate = outputSamplingRate;
  // At 48000 Hz the 10 ms span 480 samples, so a is exp(-1/480), about 0.9979. Without a rate a is
  // 0 and the mean is just the latest power.
  rmsMemory = rate > 0.0 ? std::exp(-1.0 / (rmsTimeMs * 0.001 * rate)) : 0.0;
}

void LevelDetectorFilter::ComputeBlock(int64_t size) {
  const double a = rmsMemory;
  const double w = 1.0 - a;
  const bool rms = mode == Mode::Rms;
  for (int32_t c = 0; c < outputPortCount; ++c) {
    const double* x = inputBlock[static_cast<size_t>(c)];
    double* y = outputBlock[static_cast<size_t>(c)];
    double m = mean[static_cast<size_t>(c)];
    if (AllUsable(x, size) && !rms) {
      // Peak mode needs the mean only at the end of the block: four samples per step, so the
      // chain from one mean to the next is one product and one sum per four samples.
      const double a2 = a * a, a4 = a2 * a2;
      int64_t k = 0;
      for (; k + 4 <= size; k += 4) {
        const double p0 = x[k] * x[k], p1 = x[k + 1] * x[k + 1];
        const double p2 = x[k + 2] * x[k + 2], p3 = x[k + 3] * x[k + 3];
        y[k] = p0;
        y[k + 1] = p1;
        y[k + 2] = p2;
        y[k + 3] = p3;
        // Four steps of the recursion unrolled, the oldest power weighted by a cubed. With a =
        // 0.5, m = 0 and four powers of 1 it gives 0.5 * 1.875 = 0.9375, as four single steps do.
        m = a4 * m + w * (((p0 * a + p1) * a + p2) * a + p3);
      }
      for (; k < size; ++k) {
        y[k] = x[k] * x[k];
        m = w * y[k] + a * m;
      }
    } else if (AllUsable(x, size)) {
      for (int64_t k = 0; k < size; ++k) {
        m = w * (x[k] * x[k]) + a * m;
        y[k] = m;
      }
    } else {
      for (int64_t k = 0; k < size; ++k) {
        const double v = x[k];
        if (!IsUsableSample(v)) {
          // The mean stands still for this sample, so the next usable one continues from the value
          // before it.
          y[k] = fullScalePower;
          continue;
        }
        const double p = v * v;
        m = w * p + a * m;
        y[k] = rms ? m : p;
      }
    }
    // Silence would otherwise decay into denormals.
    if (m < 1e-30) m = 0.0;
    mean[static_cast<size_t>(c)] = m;
  }
}

}  // namespace Oru
