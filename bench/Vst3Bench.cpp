// Cost of the VST3 process call as a host pays it: a block through the loaded
// module in 32 and 64 bits, and a near-silent tail whose power falls into the
// denormal range, with the binding's flush-to-zero and, in-process, without it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/vst3/DenormalGuard.h"
#include "plugin/OruExpander.h"
#include "tools/host/Host.h"

namespace {

constexpr int kBlock = 512;

std::vector<double> Signal(double amplitude) {
  std::vector<double> x(kBlock);
  for (int k = 0; k < kBlock; ++k) x[static_cast<size_t>(k)] = amplitude * std::sin(0.0627 * k);
  return x;
}

void PerSample(benchmark::State& state) {
  state.counters["per_sample"] =
      benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class T>
void ModuleBlock(benchmark::State& state, double amplitude) {
  std::string error;
  auto module = Host::Module::Load(ORU_MODULE_PATH, &error);
  if (!module) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto plugin = module->CreatePlugin();
  plugin->Initialize();
  plugin->Setup(48000.0, kBlock, sizeof(T) == 8 ? 64 : 32);
  plugin->SetActive(true);
  const auto x = Signal(amplitude);
  std::vector<std::vector<T>> in{std::vector<T>(x.begin(), x.end())};
  std::vector<std::vector<T>> out(1);
  for (auto _ : state) {
    plugin->Process(in, out, kBlock);
    benchmark::DoNotOptimize(out[0].data());
  }
  PerSample(state);
  plugin.reset();
}

// A 512-frame block carrying state.range(0) automation points for one
// parameter (Threshold: 2, Slope: 3), spread evenly: the block runs in as
// many pieces. Zero points is the plain block, for comparison.
void AutomatedBlock(benchmark::State& state, Vst3::ParamID id) {
  std::string error;
  auto module = Host::Module::Load(ORU_MODULE_PATH, &error);
  if (!module) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto plugin = module->CreatePlugin();
  plugin->Initialize();
  plugin->Setup(48000.0, kBlock, 64);
  plugin->SetActive(true);
  const auto x = Signal(0.5);
  std::vector<std::vector<double>> in{x};
  std::vector<std::vector<double>> out(1);
  const auto points = static_cast<int>(state.range(0));
  Host::ParameterChanges changes;
  for (int p = 0; p < points; ++p) changes.Add(id, p * kBlock / points, 0.3 + 0.4 * p / points);
  for (auto _ : state) {
    plugin->Process(in, out, kBlock, points > 0 ? &changes : nullptr);
    benchmark::DoNotOptimize(out[0].data());
  }
  PerSample(state);
  plugin.reset();
}

void BM_ModuleThresholdPoints64(benchmark::State& state) { AutomatedBlock(state, 2); }
void BM_ModuleSlopePoints64(benchmark::State& state) { AutomatedBlock(state, 3); }

void BM_ModuleProcess32(benchmark::State& state) { ModuleBlock<float>(state, 0.5); }
void BM_ModuleProcess64(benchmark::State& state) { ModuleBlock<double>(state, 0.5); }
// Amplitude 1e-160: the squared signal is a denormal number.
void BM_ModuleProcessDenormalTail64(benchmark::State& state) { ModuleBlock<double>(state, 1e-160); }

// The plug-in's block processing called directly, with and without the guard.
class DirectExpander : public OruExpander {
public:
  void Run(double* in, double* out) {
    inputPointers[0] = in;
    outputPointers[0] = out;
    ProcessBlock(inputPointers.data(), outputPointers.data(), kBlock);
  }
};

void DirectTail(benchmark::State& state, bool flush) {
  DirectExpander plug;
  const auto x = Signal(1e-160);
  std::vector<double> in = x, out(kBlock);
  for (auto _ : state) {
    if (flush) {
      DenormalGuard guard;
      plug.Run(in.data(), out.data());
    } else {
      plug.Run(in.data(), out.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
  PerSample(state);
}

void BM_DirectDenormalTailFlushed(benchmark::State& state) { DirectTail(state, true); }
void BM_DirectDenormalTailUnflushed(benchmark::State& state) { DirectTail(state, false); }

}  // namespace

BENCHMARK(BM_ModuleProcess32);
BENCHMARK(BM_ModuleProcess64);
BENCHMARK(BM_ModuleProcessDenormalTail64);
BENCHMARK(BM_DirectDenormalTailFlushed);
BENCHMARK(BM_DirectDenormalTailUnflushed);
BENCHMARK(BM_ModuleThresholdPoints64)->Arg(0)->Arg(1)->Arg(16)->Arg(128);
BENCHMARK(BM_ModuleSlopePoints64)->Arg(0)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
