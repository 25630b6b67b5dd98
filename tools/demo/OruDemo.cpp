// oru-demo: runs a few seconds of tone bursts over a low noise floor through the expander's
// filter graph with gate-like settings and prints how much gain reduction it applied during
// the bursts and during the gaps between them.
#include "tests/dsp/ExpanderGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

// Reductions deeper than this (a closed gate) are counted as this much.
constexpr double floorDb = 200.0;

struct Stats
{
  double sum = 0.0;
  double max = 0.0;
  long count = 0;
  void Add(double db)
  {
    sum += db;
    max = std::max(max, db);
    ++count;
  }
  double Mean() const { return count ? sum / count : 0.0; }
};

}  // namespace

int main()
{
  const int32_t rate = 48000;
  OruTest::ExpanderSettings settings;
  settings.attackMs = 1.0;
  settings.releaseMs = 50.0;
  settings.thresholdDb = -40.0;
  settings.slope = 10.0;
  settings.softnessExponent = -2.0;

  OruTest::BurstSignal signal;
  signal.rate = rate;
  signal.seconds = 4.0;
  signal.period = 0.5;
  signal.duty = 0.5;
  signal.frequency = 440.0;
  signal.amplitude = 0.5;
  signal.noise = 0.001;
  const std::vector<double> x = signal.Make();
  std::vector<double> y(x.size());

  OruTest::ExpanderGraph graph(rate, settings);
  Stats burst, settled, gap;
  const int64_t onset = rate / 200;  // the gate opens during the first 5 ms of a burst
  const int64_t block = 512;
  for(int64_t done = 0; done < static_cast<int64_t>(x.size()); done += block)
  {
    const int64_t n = std::min<int64_t>(block, static_cast<int64_t>(x.size()) - done);
    graph.ProcessBlock(x.data() + done, y.data() + done, n);
    const double* gain = graph.attackReleaseFilter.GetOutputBlock(0);
    for(int64_t k = 0; k < n; ++k)
    {
      const double db = gain[k] > 0.0 ? std::min(floorDb, -20.0 * std::log10(gain[k])) : floorDb;
      const double reduction = std::max(0.0, db);
      const int64_t t = done + k;
      if(!signal.InBurst(t))
        gap.Add(reduction);
      else
      {
        burst.Add(reduction);
        if(t >= onset && signal.InBurst(t - onset))
          settled.Add(reduction);
      }
    }
  }

  std::printf("OruExpander demo: %.1f s at %d Hz, %.0f Hz bursts of %.0f ms every %.0f ms, "
              "peak %.2f over noise of %.3f\n",
              signal.seconds, rate, signal.frequency, signal.duty * signal.period * 1000.0,
              signal.period * 1000.0, signal.amplitude, signal.noise);
  std::printf("settings: attack %.1f ms, release %.1f ms, threshold %.1f dB, slope %.1f, softness 10^%.1f\n",
              settings.attackMs, settings.releaseMs, settings.thresholdDb, settings.slope,
              settings.softnessExponent);
  std::printf("gain reduction during bursts: mean %6.2f dB, max %6.2f dB\n", burst.Mean(), burst.max);
  std::printf("  after each burst's first 5 ms: mean %6.2f dB, max %6.2f dB\n", settled.Mean(), settled.max);
  std::printf("gain reduction during gaps:   mean %6.2f dB, max %6.2f dB (capped at %.0f dB)\n", gap.Mean(),
              gap.max, floorDb);
  return 0;
}
