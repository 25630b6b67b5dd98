// The six-filter expander graph against a plain computation of the same recurrences.
#include "tools/testbed/ExpanderGraph.h"
#include "tests/support/ExpanderReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

TEST(ExpanderGraph, MatchesReferenceOverVaryingBlocks) {
  const OruTest::ExpanderSettings settings =
      OruTest::kGraphSettings;  // 5 ms, 50 ms, -30 dB, slope 4, softness 10^-2
  OruTest::BurstSignal signal;
  signal.seconds = 1.8;
  signal.period = 0.6;  // 300 ms bursts, 300 ms gaps
  const std::vector<double> x = signal.Make();
  // The graph takes the power as it is, without the plug-in's 1 ms average.
  const std::vector<double> expected =
      OruTest::ExpanderReference(settings, 48000.0, OruTest::ExpanderReference::Power::Instant).Process(x);

  OruTest::ExpanderGraph graph(48000, settings);
  std::vector<double> y(x.size(), -9.0);
  const int64_t sizes[] = {1, 7, 64, 480, 512, 33, 4096, 0, 3, 1000};
  size_t done = 0;
  for (size_t b = 0; done < x.size(); ++b) {
    const auto size = std::min<int64_t>(sizes[b % std::size(sizes)], static_cast<int64_t>(x.size() - done));
    graph.ProcessBlock(x.data() + done, y.data() + done, size);
    done += static_cast<size_t>(size);
  }

  for (size_t k = 0; k < x.size(); ++k) ASSERT_NEAR(y[k], expected[k], 1e-12) << "sample " << k;

  // The comparison means something only if the gate both opened and closed.
  double burstPeak = 0.0, gapPeak = 0.0, gapInputPeak = 0.0;
  for (size_t k = 0; k < x.size(); ++k) {
    // at least 250 ms (five release times) after a burst
    const bool lateInGap =
        !signal.InBurst(static_cast<int64_t>(k)) && !signal.InBurst(static_cast<int64_t>(k) - 12000);
    if (signal.InBurst(static_cast<int64_t>(k)))
      burstPeak = std::max(burstPeak, std::abs(y[k]));
    else if (lateInGap) {
      gapPeak = std::max(gapPeak, std::abs(y[k]));
      gapInputPeak = std::max(gapInputPeak, std::abs(x[k]));
    }
  }
  EXPECT_GT(burstPeak, 0.45);
  EXPECT_GT(gapInputPeak, 0.0);
  EXPECT_LT(gapPeak, gapInputPeak * 0.02);
}
