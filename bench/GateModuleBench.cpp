// OruGate's process call through its built module beside OruExpander's, in
// one run: 512-frame blocks at 48 kHz in 64 bits, mono and stereo, lookahead
// 0 and 5 ms, key filters off and on. "per_sample" is the time per frame,
// "per_channel_sample" the time per frame and channel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/host/Host.h"

namespace {

constexpr int kBlock = 512;

// Drum-like hits over a quiet floor, so the gate opens and closes within the block run.
std::vector<double> Signal(int frames) {
  std::vector<double> x(static_cast<size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    const double t = std::fmod(k / 48000.0, 0.120);
    x[static_cast<size_t>(k)] =
        0.9 * std::exp(-t / 0.015) * std::sin(2 * 3.14159265358979 * 180 * t) + 0.002 * std::sin(0.37 * k);
  }
  return x;
}

void Counters(benchmark::State& state, int channels) {
  state.counters["per_sample"] =
      benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_channel_sample"] = benchmark::Counter(
      kBlock * channels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs the module on a 1.2 s signal looped block by block; `setup` are points at offset 0 of the first block.
void RunModule(benchmark::State& state, const char* path, int channels,
               const std::vector<std::pair<Vst3::ParamID, double>>& setup) {
  std::string error;
  auto module = Host::Module::Load(path, &error);
  if (!module) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto plugin = module->CreatePlugin();
  plugin->Initialize();
  const Vst3::SpeakerArrangement arr = channels == 2 ? Vst3::SpeakerArr::kStereo : Vst3::SpeakerArr::kMono;
  if (plugin->BusCount(Vst3::kAudio, Vst3::kInput) > 1)
    plugin->SetBusArrangements({arr, Vst3::SpeakerArr::kMono}, {arr});
  else
    plugin->SetBusArrangements({arr}, {arr});
  plugin->Setup(48000.0, kBlock, 64);
  plugin->SetActive(true);
  plugin->SetProcessing(true);
  const auto x = Signal(kBlock * 112);
  std::vector<std::vector<double>> in(static_cast<size_t>(channels), std::vector<double>(kBlock));
  std::vector<std::vector<double>> out(static_cast<size_t>(channels));
  Host::ParameterChanges changes;
  for (const auto& p : setup) changes.Add(p.first, 0, p.second);
  plugin->Process(in, out, kBlock, &changes);
  size_t at = 0;
  for (auto _ : state) {
    // The copy into the host's arrays costs both products the same.
    for (auto& c : in)
      std::copy(x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at) + kBlock, c.begin());
    at = (at + kBlock) % x.size();
    plugin->Process(in, out, kBlock);
    benchmark::DoNotOptimize(out[0].data());
  }
  Counters(state, channels);
  plugin->SetProcessing(false);
  plugin.reset();
}

// Expander: threshold -40 dB, slope 10 (normalised through its curve exponent 2).
void BM_ExpanderMono(benchmark::State& state) {
  RunModule(state, ORU_MODULE_PATH, 1, {{2, std::sqrt(20.0 / 60.0)}, {3, std::sqrt(9.0 / 99.0)}});
}

// Gate: state.range(0) channels, range(1) lookahead ms, range(2) key filters (HP 100 Hz, LP 8 kHz).
void BM_Gate(benchmark::State& state) {
  std::vector<std::pair<Vst3::ParamID, double>> setup = {{6, state.range(1) / 10.0}};
  if (state.range(2) != 0) {
    setup.push_back({9, std::cbrt((100.0 - 20.0) / 1980.0)});
    setup.push_back({10, std::sqrt((8000.0 - 1000.0) / 19000.0)});
  }
  RunModule(state, ORU_GATE_MODULE_PATH, static_cast<int>(state.range(0)), setup);
}

}  // namespace

BENCHMARK(BM_ExpanderMono);
BENCHMARK(BM_Gate)
    ->ArgNames({"channels", "lookahead_ms", "key_filters"})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({1, 5, 0})
    ->Args({1, 5, 1})
    ->Args({2, 0, 0})
    ->Args({2, 0, 1})
    ->Args({2, 5, 0})
    ->Args({2, 5, 1});
BENCHMARK_MAIN();
