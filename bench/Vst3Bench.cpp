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
  state.counters["per_sample"] = benchmark::Counter(
      kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
BENCHMARK_MAIN();
