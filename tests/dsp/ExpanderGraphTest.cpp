// The six-filter expander graph against a plain computation of the same recurrences.
#include "tests/dsp/ExpanderGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Straightforward expander: power, tabulated curve, direction-dependent smoothing, product.
std::vector<double> Reference(const std::vector<double>& x, double rate, const OruTest::ExpanderSettings& s)
{
  const double threshold = std::pow(10.0, s.thresholdDb / 10.0);
  const double softness = std::pow(10.0, s.softnessExponent);
  std::vector<double> table(65536);
  table[0] = 0.0;
  for(size_t i = 1; i < table.size(); ++i)
  {
    const double below = -10.0 * std::log10(static_cast<double>(i) / 1024.0);
    const double dB = -(s.slope - 1.0) * (below + std::sqrt(below * below + softness)) / 2.0;
    table[i] = std::pow(10.0, dB / 20.0);
  }
  const double attack = std::exp(-1.0 / (s.attackMs * 0.001 * rate));
  const double release = std::exp(-1.0 / (s.releaseMs * 0.001 * rate));

  std::vector<double> y(x.size());
  double gain = 0.0;
  for(size_t k = 0; k < x.size(); ++k)
  {
    const double relative = x[k] * x[k] * (1.0 / threshold) * 1024.0;
    const size_t index = relative < 65536.0 ? static_cast<size_t>(relative) : 65535;
    const double target = table[index];
    const double f = gain > target ? release : attack;
    gain = (1.0 - f) * target + f * gain;
    y[k] = x[k] * gain;
  }
  return y;
}

}  // namespace

TEST(ExpanderGraph, MatchesReferenceOverVaryingBlocks)
{
  const OruTest::ExpanderSettings settings;  // 5 ms, 50 ms, -30 dB, slope 4, softness 10^-2
  OruTest::BurstSignal signal;
  signal.seconds = 1.8;
  signal.period = 0.6;  // 300 ms bursts, 300 ms gaps
  const std::vector<double> x = signal.Make();
  const std::vector<double> expected = Reference(x, 48000.0, settings);

  OruTest::ExpanderGraph graph(48000, settings);
  std::vector<double> y(x.size(), -9.0);
  const int64_t sizes[] = {1, 7, 64, 480, 512, 33, 4096, 0, 3, 1000};
  size_t done = 0;
  for(size_t b = 0; done < x.size(); ++b)
  {
    const auto size = std::min<int64_t>(sizes[b % std::size(sizes)], static_cast<int64_t>(x.size() - done));
    graph.ProcessBlock(x.data() + done, y.data() + done, size);
    done += static_cast<size_t>(size);
  }

  for(size_t k = 0; k < x.size(); ++k)
    ASSERT_NEAR(y[k], expected[k], 1e-12) << "sample " << k;

  // The comparison means something only if the gate both opened and closed.
  double burstPeak = 0.0, gapPeak = 0.0, gapInputPeak = 0.0;
  for(size_t k = 0; k < x.size(); ++k)
  {
    // at least 250 ms (five release times) after a burst
    const bool lateInGap = !signal.InBurst(static_cast<int64_t>(k)) &&
                           !signal.InBurst(static_cast<int64_t>(k) - 12000);
    if(signal.InBurst(static_cast<int64_t>(k)))
      burstPeak = std::max(burstPeak, std::abs(y[k]));
    else if(lateInGap)
    {
      gapPeak = std::max(gapPeak, std::abs(y[k]));
      gapInputPeak = std::max(gapInputPeak, std::abs(x[k]));
    }
  }
  EXPECT_GT(burstPeak, 0.45);
  EXPECT_GT(gapInputPeak, 0.0);
  EXPECT_LT(gapPeak, gapInputPeak * 0.02);
}
