// Cost of the gate's graph per sample at 512-frame blocks, mono and stereo, with lookahead 0
// and 5 ms and the key filters off and on, printed beside the expander's graph in one run.
#include "tools/testbed/ExpanderGraph.h"
#include "tools/testbed/GateGraph.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int64_t kBlock = 512;

void SecondsPerSample(benchmark::State& state, int64_t channels) {
  // Printed with an SI prefix (e.g. "6.7ns"): per frame, and per sample of one channel.
  state.counters["per_sample"] =
      benchmark::Counter(static_cast<double>(kBlock),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_channel"] =
      benchmark::Counter(static_cast<double>(kBlock * channels),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

static void BM_ExpanderGraph512(benchmark::State& state) {
  OruTest::ExpanderGraph graph(48000, OruTest::kGraphSettings);
  OruTest::BurstSignal signal;
  signal.seconds = 1.0;
  const std::vector<double> x = signal.Make();
  std::vector<double> y(x.size());
  const int64_t span = static_cast<int64_t>(x.size()) / kBlock * kBlock;
  int64_t offset = 0;
  for (auto _ : state) {
    graph.ProcessBlock(x.data() + offset, y.data() + offset, kBlock);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
    offset = (offset + kBlock) % span;
  }
  SecondsPerSample(state, 1);
}
BENCHMARK(BM_ExpanderGraph512);

// Arguments: channels, lookahead in ms, key filters (0 off, 1 on: high-pass 100 Hz, low-pass
// 8 kHz), stereo link in percent.
static void BM_GateGraph(benchmark::State& state) {
  const auto channels = static_cast<int32_t>(state.range(0));
  OruTest::GateSettings s;
  s.lookaheadMs = static_cast<double>(state.range(1));
  if (state.range(2) != 0) {
    s.highPassHz = 100.0;
    s.lowPassHz = 8000.0;
  }
  s.link = static_cast<double>(state.range(3)) / 100.0;
  OruTest::GateGraph graph(48000, channels, s);
  OruTest::BurstSignal signal;
  signal.seconds = 1.0;
  const std::vector<double> mono = signal.Make();
  const auto length = static_cast<int64_t>(mono.size());
  // Planar blocks of kBlock frames per channel, cut from the burst signal.
  const int64_t blocks = length / kBlock;
  std::vector<double> x(static_cast<size_t>(blocks * kBlock * channels));
  for (int64_t b = 0; b < blocks; ++b)
    for (int32_t c = 0; c < channels; ++c)
      for (int64_t k = 0; k < kBlock; ++k)
        x[static_cast<size_t>((b * channels + c) * kBlock + k)] =
            mono[static_cast<size_t>(b * kBlock + k)] * (c ? 0.7 : 1.0);
  std::vector<double> y(x.size());
  int64_t block = 0;
  for (auto _ : state) {
    const size_t at = static_cast<size_t>(block * channels * kBlock);
    graph.ProcessBlock(x.data() + at, nullptr, y.data() + at, kBlock);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
    block = (block + 1) % blocks;
  }
  SecondsPerSample(state, channels);
}
BENCHMARK(BM_GateGraph)
    ->ArgNames({"channels", "lookahead_ms", "key_filters", "link"})
    ->ArgsProduct({{1, 2}, {0, 5}, {0, 1}, {100}})
    // A partial link mixes in dB: one power function per sample and channel.
    ->Args({2, 0, 0, 50});

BENCHMARK_MAIN();
