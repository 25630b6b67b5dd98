// Cost of the expander's six-filter graph per sample at several block sizes, and of a gain
// table rebuild.
#include "tools/testbed/ExpanderGraph.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_ExpanderGraph(benchmark::State& state) {
  const int64_t block = state.range(0);
  OruTest::ExpanderGraph graph(48000, OruTest::kGraphSettings);
  OruTest::BurstSignal signal;
  signal.seconds = 1.0;
  const std::vector<double> x = signal.Make();
  std::vector<double> y(x.size());
  const int64_t span = static_cast<int64_t>(x.size()) / block * block;
  int64_t offset = 0;
  for (auto _ : state) {
    graph.ProcessBlock(x.data() + offset, y.data() + offset, block);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
    offset = (offset + block) % span;
  }
  // Seconds per sample, printed with an SI prefix (e.g. "6.7ns").
  state.counters["per_sample"] =
      benchmark::Counter(static_cast<double>(block),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExpanderGraph)->Arg(32)->Arg(64)->Arg(512)->Arg(4096);

static void BM_RebuildGainTable(benchmark::State& state) {
  Oru::GainExpanderFilter g(1);
  g.SetSlope(4.0);
  g.SetSoftness(0.01);
  for (auto _ : state) {
    g.RebuildGainTable();
    benchmark::DoNotOptimize(g.GetGainTable().data());
  }
}
BENCHMARK(BM_RebuildGainTable)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
