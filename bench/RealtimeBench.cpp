// The real-time budget, side by side in one run (interleaved rounds, the best
// round of each kept, so a busy machine hurts both sides alike):
//   1. the fused-loop limit of the expander's maths against the module's
//      process call, 32 and 64 bit, blocks of 32, 64, 512 and 4096 frames;
//      then the graph in-process under the pull, under the schedule the
//      module runs it with, and under the schedule in pieces of 8 to 64;
//   2. blocks that carry a Slope change against normal blocks, 64 and 512;
//   3. 512-frame blocks carrying 1, 16 or 128 Slope points (the block runs in
//      pieces between them), against a normal block and N full rebuilds;
//   4. the longest call of each main-thread operation that holds PlugLock
//      (the call's length bounds the hold), against one full table rebuild.
// Run: build/bench/oru_bench_realtime [seconds of audio per round, default 2]
//        [--baseline OTHER_MODULE.so]   another build's module, run interleaved
//                                         with this one (before / after)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dsp/FilterSchedule.h"
#include "dsp/GainExpanderFilter.h"
#include "framework/vst3/DenormalGuard.h"
#include "plugin/OruExpander.h"
#include "tools/host/Host.h"
#include "tools/testbed/ExpanderGraph.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000.0;
constexpr int kRounds = 15;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Speech-like test audio: syllable bursts of a few tones, pauses with a low
// noise floor. Deterministic.
std::vector<double> SpeechLike(size_t frames) {
  std::vector<double> x(frames);
  uint32_t state = 12345;
  for (size_t k = 0; k < frames; ++k) {
    state = state * 1664525u + 1013904223u;
    const double noise = 0.001 * ((static_cast<double>(state >> 8) / 16777216.0) * 2.0 - 1.0);
    const double t = static_cast<double>(k) / kRate;
    const double syllable = std::fmod(t, 0.25);
    const double envelope = syllable < 0.15 ? std::sin(3.14159265 * syllable / 0.15) : 0.0;
    const double voice = 0.3 * std::sin(2 * 3.14159265 * 180 * t) +
                         0.15 * std::sin(2 * 3.14159265 * 540 * t) +
                         0.05 * std::sin(2 * 3.14159265 * 2100 * t);
    x[k] = noise + envelope * (std::fmod(t, 2.0) < 1.6 ? 1.0 : 0.0) * voice;
  }
  return x;
}

// The expander's maths in one loop, the limit of this design: the same
// settings, table and expressions the module uses, the non-finite guards
// included, no graph. T is the host's sample type.
struct FusedExpander {
  std::vector<double> table;
  double memory, weight, inverse, attack, release;
  double power = 0.0, gain = 0.0;

  FusedExpander(double attackMs, double releaseMs, double thresholdDb, double slope, double softnessExp)
      : table(65536),
        memory(std::exp(-1000.0 / kRate)),
        weight(1.0 - memory),
        inverse(1.0 / std::pow(10.0, thresholdDb / 10.0)),
        attack(std::exp(-1.0 / (attackMs * 0.001 * kRate))),
        release(std::exp(-1.0 / (releaseMs * 0.001 * kRate))) {
    for (int32_t i = 0; i < 65536; ++i)
      table[static_cast<size_t>(i)] =
          Oru::GainExpanderFilter::ComputeEntry(i, slope, std::pow(10.0, softnessExp));
  }

  // Branches: the smoother's direction as two predicted branches (as the
  // module's smoother runs it); otherwise the factor is selected per sample.
  template <bool Branches, class T>
  void Run(const T* in, T* out, int frames) {
    const double m = memory, w = weight, inv = inverse, a = attack, r = release;
    const double aw = 1.0 - a, rw = 1.0 - r;
    const double* t = table.data();
    double p = power, g = gain;
    for (int k = 0; k < frames; ++k) {
      const double x = static_cast<double>(in[k]);
      double q = ((x * w) * x) + (m * p);
      if (!(q <= 1.7976931348623157e308)) q = w + (m * p);
      p = q;
      const double target = t[Oru::GainExpanderFilter::TableIndex((p * inv) * 1024.0)];
      if constexpr (Branches) {
        if (g > target)
          g = (rw * target) + (r * g);
        else
          g = (aw * target) + (a * g);
      } else {
        const double f = g > target ? r : a;
        g = ((1.0 - f) * target) + (f * g);
      }
      out[k] = static_cast<T>(std::isfinite(x) ? x * g : 0.0);
    }
    power = p;
    gain = g;
  }

  // The same maths in two loops, split between the two recurrences: the power
  // follower into a scratch block, then gain curve, smoother and multiplier.
  // The least a graph that runs the recurrences in separate filters can cost.
  template <class T>
  void RunSplit(const T* in, T* out, int frames, double* scratch) {
    const double m = memory, w = weight, inv = inverse, a = attack, r = release;
    const double aw = 1.0 - a, rw = 1.0 - r;
    const double* t = table.data();
    double p = power, g = gain;
    for (int k = 0; k < frames; ++k) {
      const double x = static_cast<double>(in[k]);
      double q = ((x * w) * x) + (m * p);
      if (!(q <= 1.7976931348623157e308)) q = w + (m * p);
      p = q;
      scratch[k] = p;
    }
    for (int k = 0; k < frames; ++k) {
      const double x = static_cast<double>(in[k]);
      const double target = t[Oru::GainExpanderFilter::TableIndex((scratch[k] * inv) * 1024.0)];
      if (g > target)
        g = (rw * target) + (r * g);
      else
        g = (aw * target) + (a * g);
      out[k] = static_cast<T>(std::isfinite(x) ? x * g : 0.0);
    }
    power = p;
    gain = g;
  }

  // The same maths as the graph's four filter loops (power follower | gain
  // curve | smoother | multiplier) over scratch blocks, with no graph around
  // them: what the module would cost with no bookkeeping at all.
  template <class T>
  void RunFour(const T* in, T* out, int frames, double* powers, double* targets) {
    const double m = memory, w = weight, inv = inverse, a = attack, r = release;
    const double aw = 1.0 - a, rw = 1.0 - r;
    const double* t = table.data();
    double p = power, g = gain;
    for (int k = 0; k < frames; ++k) {
      const double x = static_cast<double>(in[k]);
      double q = ((x * w) * x) + (m * p);
      if (!(q <= 1.7976931348623157e308)) q = w + (m * p);
      p = q;
      powers[k] = p;
    }
    for (int k = 0; k < frames; ++k)
      targets[k] = t[Oru::GainExpanderFilter::TableIndex((powers[k] * inv) * 1024.0)];
    for (int k = 0; k < frames; ++k) {
      const double target = targets[k];
      if (g > target)
        g = (rw * target) + (r * g);
      else
        g = (aw * target) + (a * g);
      powers[k] = g;
    }
    for (int k = 0; k < frames; ++k) {
      const double x = static_cast<double>(in[k]);
      out[k] = static_cast<T>(std::isfinite(x) ? x * powers[k] : 0.0);
    }
    power = p;
    gain = g;
  }
};

// Gate-like settings used throughout: attack 1 ms, release 60 ms, threshold
// -42 dB, slope 12, softness -1.
const double kState[5] = {1.0, 60.0, -42.0, 12.0, -1.0};

std::vector<uint8_t> StateBytes(const double (&values)[5]) {
  std::vector<uint8_t> bytes;
  for (double v : values) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  bytes.insert(bytes.end(), 4, 0);
  return bytes;
}

// The host's side of one block through the loaded module, built once.
template <class T>
struct ModuleRun {
  std::unique_ptr<Host::Plugin> plugin;
  T* inPtr[1] = {nullptr};
  T* outPtr[1] = {nullptr};
  Vst3::AudioBusBuffers inBus{}, outBus{};
  Vst3::ProcessData data{};

  ModuleRun(Host::Module& module, int maxBlock) {
    plugin = module.CreatePlugin();
    plugin->Initialize();
    plugin->SetBusArrangements({Vst3::SpeakerArr::kMono}, {Vst3::SpeakerArr::kMono});
    plugin->Setup(kRate, maxBlock, sizeof(T) == 8 ? 64 : 32);
    plugin->SetActive(true);
    plugin->SetProcessing(true);
    plugin->SetState(Host::StateSide::kController, StateBytes(kState));
    inBus.numChannels = outBus.numChannels = 1;
    if constexpr (sizeof(T) == 8) {
      inBus.channelBuffers64 = inPtr;
      outBus.channelBuffers64 = outPtr;
      data.symbolicSampleSize = Vst3::kSample64;
    } else {
      inBus.channelBuffers32 = inPtr;
      outBus.channelBuffers32 = outPtr;
      data.symbolicSampleSize = Vst3::kSample32;
    }
    data.processMode = Vst3::kRealtime;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
  }

  void Block(const T* in, T* out, int frames, Vst3::IParameterChanges* changes = nullptr) {
    inPtr[0] = const_cast<T*>(in);
    outPtr[0] = out;
    data.numSamples = frames;
    data.inputParameterChanges = changes;
    plugin->ProcessRaw(data);
  }
};

template <class T>
void CompareThroughput(Host::Module& module, Host::Module* baseline, const std::vector<double>& signal) {
  const std::vector<T> in(signal.begin(), signal.end());
  std::vector<T> outFused(in.size()), outModule(in.size()), outBaseline(in.size());
  for (int block : {32, 64, 512, 4096}) {
    FusedExpander select(kState[0], kState[1], kState[2], kState[3], kState[4]);
    FusedExpander branches(kState[0], kState[1], kState[2], kState[3], kState[4]);
    FusedExpander split(kState[0], kState[1], kState[2], kState[3], kState[4]);
    FusedExpander four(kState[0], kState[1], kState[2], kState[3], kState[4]);
    std::vector<double> scratch(static_cast<size_t>(block)), scratch2(static_cast<size_t>(block));
    ModuleRun<T> run(module, block);
    std::unique_ptr<ModuleRun<T>> before;
    if (baseline != nullptr) before = std::make_unique<ModuleRun<T>>(*baseline, block);
    const int n = static_cast<int>(in.size()) / block * block;
    double bestSelect = 1e9, bestBranches = 1e9, bestModule = 1e9, bestBaseline = 1e9, bestSplit = 1e9,
           bestFour = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      auto t0 = Clock::now();
      {
        DenormalGuard guard;  // as the binding runs it
        for (int at = 0; at < n; at += block) select.Run<false>(in.data() + at, outFused.data() + at, block);
      }
      auto t1 = Clock::now();
      {
        DenormalGuard guard;
        for (int at = 0; at < n; at += block) branches.Run<true>(in.data() + at, outFused.data() + at, block);
      }
      auto t2 = Clock::now();
      for (int at = 0; at < n; at += block) run.Block(in.data() + at, outModule.data() + at, block);
      auto t3 = Clock::now();
      if (before)
        for (int at = 0; at < n; at += block) before->Block(in.data() + at, outBaseline.data() + at, block);
      auto t4 = Clock::now();
      {
        DenormalGuard guard;
        for (int at = 0; at < n; at += block)
          split.RunSplit(in.data() + at, outFused.data() + at, block, scratch.data());
      }
      auto t5 = Clock::now();
      {
        DenormalGuard guard;
        for (int at = 0; at < n; at += block)
          four.RunFour(in.data() + at, outFused.data() + at, block, scratch.data(), scratch2.data());
      }
      auto t6 = Clock::now();
      bestSplit = std::min(bestSplit, Seconds(t4, t5) / n);
      bestFour = std::min(bestFour, Seconds(t5, t6) / n);
      bestSelect = std::min(bestSelect, Seconds(t0, t1) / n);
      bestBranches = std::min(bestBranches, Seconds(t1, t2) / n);
      bestModule = std::min(bestModule, Seconds(t2, t3) / n);
      bestBaseline = std::min(bestBaseline, Seconds(t3, t4) / n);
    }
    std::printf(
        "  %2d bit  block %4d   fused %5.2f / %5.2f ns/sample   module %5.2f ns/sample   "
        "module/fused %4.2f / %4.2f   two loops %5.2f = %4.2f / %4.2f fused   four loops %5.2f = %4.2f / "
        "%4.2f fused",
        static_cast<int>(sizeof(T) * 8), block, bestSelect * 1e9, bestBranches * 1e9, bestModule * 1e9,
        bestModule / bestSelect, bestModule / bestBranches, bestSplit * 1e9, bestSplit / bestSelect,
        bestSplit / bestBranches, bestFour * 1e9, bestFour / bestSelect, bestFour / bestBranches);
    if (before) {
      // The two modules must agree sample for sample.
      const bool same =
          std::memcmp(outModule.data(), outBaseline.data(), sizeof(T) * static_cast<size_t>(n)) == 0;
      std::printf("   baseline %5.2f ns/sample   baseline/fused %4.2f / %4.2f   output %s",
                  bestBaseline * 1e9, bestBaseline / bestSelect, bestBaseline / bestBranches,
                  same ? "identical" : "DIFFERS");
    }
    std::printf("\n");
  }
}

// The expander's graph in-process, over the same 64-bit host blocks, driven by the sink's
// pull, by the schedule (as the module runs it), and by the schedule over pieces of each host
// block: pieces would let the processor overlap the smoother's recurrence on one piece with
// the power follower's on the next. Beside them the fused loop and the four filter loops with
// no graph, whole and in the same pieces: what pieces could win with no bookkeeping at all.
// Every driver's output is compared bit for bit with the pull's.
void DriverPieces(const std::vector<double>& signal) {
  constexpr int kPieces[] = {8, 16, 32, 64};
  constexpr int kPieceCount = static_cast<int>(std::size(kPieces));
  const OruTest::ExpanderSettings settings{kState[0], kState[1], kState[2], kState[3], kState[4]};
  for (int block : {512, 4096}) {
    const int n = static_cast<int>(signal.size()) / block * block;
    std::vector<double> outFused(signal.size()), outPull(signal.size());
    std::vector<std::vector<double>> outDriven(1 + kPieceCount, std::vector<double>(signal.size()));
    FusedExpander fused(kState[0], kState[1], kState[2], kState[3], kState[4]);
    std::vector<FusedExpander> four(1 + kPieceCount,
                                    FusedExpander(kState[0], kState[1], kState[2], kState[3], kState[4]));
    std::vector<double> scratch(static_cast<size_t>(block)), scratch2(static_cast<size_t>(block));
    // Graphs live where they are built: the pointer filters keep their addresses.
    std::vector<std::unique_ptr<OruTest::ExpanderGraph>> graphs;
    std::vector<Oru::FilterSchedule> schedules(1 + kPieceCount);
    for (int g = 0; g < 2 + kPieceCount; ++g) {
      graphs.push_back(std::make_unique<OruTest::ExpanderGraph>(static_cast<int32_t>(kRate), settings));
      graphs.back()->powerFilter.SetMemory(std::exp(-1000.0 / kRate));
      Oru::BaseFilter* const all[] = {&graphs.back()->inFilter,
                                      &graphs.back()->powerFilter,
                                      &graphs.back()->attackReleaseFilter,
                                      &graphs.back()->gainExpanderFilter,
                                      &graphs.back()->applyGainFilter,
                                      &graphs.back()->outFilter};
      for (Oru::BaseFilter* f : all) f->ReserveBlockSize(block);
      if (g > 0) schedules[static_cast<size_t>(g - 1)].Build(graphs.back()->outFilter);
      if (g > 1) schedules[static_cast<size_t>(g - 1)].SetPiece(kPieces[g - 2]);
    }
    double bestFused = 1e9, bestPull = 1e9;
    std::vector<double> bestFour(1 + kPieceCount, 1e9), bestDriven(1 + kPieceCount, 1e9);
    DenormalGuard guard;  // as the binding runs every block
    for (int round = 0; round < kRounds; ++round) {
      auto t0 = Clock::now();
      for (int at = 0; at < n; at += block) fused.Run<false>(signal.data() + at, outFused.data() + at, block);
      bestFused = std::min(bestFused, Seconds(t0, Clock::now()) / n);
      t0 = Clock::now();
      for (int at = 0; at < n; at += block)
        graphs[0]->ProcessBlock(signal.data() + at, outPull.data() + at, block);
      bestPull = std::min(bestPull, Seconds(t0, Clock::now()) / n);
      for (int v = 0; v <= kPieceCount; ++v) {
        const int piece = v == 0 ? block : kPieces[v - 1];
        const auto uv = static_cast<size_t>(v);
        t0 = Clock::now();
        for (int at = 0; at < n; at += block)
          for (int j = 0; j < block; j += piece)
            four[uv].RunFour(signal.data() + at + j, outFused.data() + at + j, piece, scratch.data(),
                             scratch2.data());
        bestFour[uv] = std::min(bestFour[uv], Seconds(t0, Clock::now()) / n);
        OruTest::ExpanderGraph& graph = *graphs[uv + 1];
        t0 = Clock::now();
        for (int at = 0; at < n; at += block) {
          graph.inFilter.SetPointer(signal.data() + at, block);
          graph.outFilter.SetPointer(outDriven[uv].data() + at, block);
          schedules[uv].Process(block);
        }
        bestDriven[uv] = std::min(bestDriven[uv], Seconds(t0, Clock::now()) / n);
      }
    }
    bool same = true;
    for (const std::vector<double>& out : outDriven)
      same = same && std::memcmp(out.data(), outPull.data(), sizeof(double) * static_cast<size_t>(n)) == 0;
    std::printf(
        "  block %4d   fused %5.2f ns/sample   graph, pull %5.2f = %4.2fx fused   schedule %5.2f = %4.2fx\n",
        block, bestFused * 1e9, bestPull * 1e9, bestPull / bestFused, bestDriven[0] * 1e9,
        bestDriven[0] / bestFused);
    for (int v = 1; v <= kPieceCount; ++v) {
      const auto uv = static_cast<size_t>(v);
      std::printf(
          "               pieces of %2d: schedule %5.2f = %4.2fx fused   four loops, no graph %5.2f = %4.2fx "
          "(whole blocks %5.2f = %4.2fx)\n",
          kPieces[v - 1], bestDriven[uv] * 1e9, bestDriven[uv] / bestFused, bestFour[uv] * 1e9,
          bestFour[uv] / bestFused, bestFour[0] * 1e9, bestFour[0] / bestFused);
    }
    std::printf("               every driver's output against the pull's: %s\n",
                same ? "identical" : "DIFFERS");
  }
}

double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// In-process, so each operation can be timed on its own.
class Plug : public OruExpander {
public:
  using IPluginCore::ParamChanged;
};

// Normalized Slope values of 12 and 13, and the Threshold of kState.
const double kSlope12 = std::sqrt((12.0 - 1.0) / 99.0);
const double kSlope13 = std::sqrt((13.0 - 1.0) / 99.0);
const double kThresholdAsSet = std::sqrt((kState[2] + 60.0) / 60.0);

// `points` points of parameter `id` at offsets j * block / points. Slope points
// take 12 and 13 in turn (point j of block i: parity of i * points + j), so each
// starts a new table generation; Threshold points repeat the value already set,
// so they only split the block.
void AddPoints(Host::ParameterChanges& changes, Vst3::ParamID id, int block, int points, int blockIndex) {
  for (int j = 0; j < points; ++j) {
    const double value =
        id == 3 ? ((blockIndex * points + j) % 2 == 0 ? kSlope12 : kSlope13) : kThresholdAsSet;
    changes.Add(id, j * block / points, value);
  }
}

// Table entries each block computes with the given changes on even and odd
// blocks, counted in-process on the same audio: unlike a time, the count does
// not depend on the machine.
std::vector<double> EntriesPerBlock(const std::vector<double>& signal, int block,
                                    Host::ParameterChanges& even, Host::ParameterChanges& odd) {
  Plug plug;
  plug.initialize(nullptr);
  Vst3::ProcessSetup setup{Vst3::kRealtime, Vst3::kSample64, block, kRate};
  plug.setupProcessing(setup);
  plug.setActive(1);
  Host::MemoryStream state(StateBytes(kState));
  plug.setState(&state);
  std::vector<double> out(signal.size());
  double* inPtr[1] = {nullptr};
  double* outPtr[1] = {nullptr};
  Vst3::AudioBusBuffers inBus{}, outBus{};
  inBus.numChannels = outBus.numChannels = 1;
  inBus.channelBuffers64 = inPtr;
  outBus.channelBuffers64 = outPtr;
  Vst3::ProcessData data{};
  data.symbolicSampleSize = Vst3::kSample64;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.numSamples = block;
  std::vector<double> counts;
  const int n = static_cast<int>(signal.size()) / block * block;
  int i = 0;
  for (int at = 0; at < n; at += block, ++i) {
    inPtr[0] = const_cast<double*>(signal.data() + at);
    outPtr[0] = out.data() + at;
    data.inputParameterChanges = i % 2 == 0 ? &even : &odd;
    const uint64_t before = plug.GainCurve().EntriesComputed();
    plug.process(data);
    counts.push_back(static_cast<double>(plug.GainCurve().EntriesComputed() - before));
  }
  return counts;
}

// One entry's cost: the best of a few full rebuilds, per entry.
double EntryCost() {
  double entryCost = 1e9;
  for (int r = 0; r < 5; ++r) {
    Oru::GainExpanderFilter table(1);
    table.SetSlope(2.0 + r);
    auto t0 = Clock::now();
    table.RebuildGainTable();
    entryCost = std::min(entryCost, Seconds(t0, Clock::now()) / 65536.0);
  }
  return entryCost;
}

// Block times of two instances on the same audio, block by block in turn, one
// with the given changes, the other with others (or none). Three passes.
void TimeBlocks(Host::Module& module, const std::vector<double>& signal, int block,
                Host::ParameterChanges* quietEven, Host::ParameterChanges* quietOdd,
                Host::ParameterChanges& even, Host::ParameterChanges& odd, std::vector<double>& quietTimes,
                std::vector<double>& times) {
  ModuleRun<double> quiet(module, block), changing(module, block);
  std::vector<double> out(signal.size());
  const int n = static_cast<int>(signal.size()) / block * block;
  for (int round = 0; round < 3; ++round) {
    int i = 0;
    for (int at = 0; at < n; at += block, ++i) {
      auto t0 = Clock::now();
      quiet.Block(signal.data() + at, out.data() + at, block, i % 2 == 0 ? quietEven : quietOdd);
      auto t1 = Clock::now();
      changing.Block(signal.data() + at, out.data() + at, block, i % 2 == 0 ? &even : &odd);
      auto t2 = Clock::now();
      quietTimes.push_back(Seconds(t0, t1));
      times.push_back(Seconds(t1, t2));
    }
  }
}

void SlopeChangeBlocks(Host::Module& module, const std::vector<double>& signal, double entryCost) {
  for (int block : {64, 512}) {
    // One instance never sees a change, the other gets a new Slope with every
    // block (two values in turn), so each of its blocks starts a new generation.
    Host::ParameterChanges slopeA, slopeB;
    AddPoints(slopeA, 3, block, 1, 0);
    AddPoints(slopeB, 3, block, 1, 1);
    std::vector<double> normal, changed;
    TimeBlocks(module, signal, block, nullptr, nullptr, slopeA, slopeB, normal, changed);
    const double normalMedian = Percentile(normal, 0.5);
    const std::vector<double> entries = EntriesPerBlock(signal, block, slopeA, slopeB);
    const double worstExtra = Percentile(entries, 1.0) * entryCost;
    std::printf(
        "  block %4d  table entries a block with a Slope change computes: median %.0f, worst %.0f "
        "(of %d frames); at %.1f ns an entry the worst adds %.2f us: %.2fx a normal block's median\n",
        block, Percentile(entries, 0.5), Percentile(entries, 1.0), block, entryCost * 1e9, worstExtra * 1e6,
        (normalMedian + worstExtra) / normalMedian);
    std::printf("  block %4d  normal block: median %6.2f us, p99 %6.2f us, worst %6.2f us\n", block,
                normalMedian * 1e6, Percentile(normal, 0.99) * 1e6, Percentile(normal, 1.0) * 1e6);
    std::printf(
        "              with a Slope change: median %6.2f us, p99 %6.2f us, worst %6.2f us   "
        "(median %5.2fx, p99 %5.2fx, worst %5.2fx the normal median)\n",
        Percentile(changed, 0.5) * 1e6, Percentile(changed, 0.99) * 1e6, Percentile(changed, 1.0) * 1e6,
        Percentile(changed, 0.5) / normalMedian, Percentile(changed, 0.99) / normalMedian,
        Percentile(changed, 1.0) / normalMedian);
  }
}

// N Slope points in one 512-frame block: the block runs in N + 1 pieces (N at
// offset 0), each after a point filling the entries it touches, so the table
// work is about N x (entries a piece touches), never N full rebuilds. Beside it
// the same N points on Threshold at its current value: the same pieces with no
// table work, so the difference is what the table costs.
void SlopePointsPerBlock(Host::Module& module, const std::vector<double>& signal, double entryCost) {
  constexpr int block = 512;
  {
    Host::ParameterChanges none;
    std::vector<double> normal, normal2;
    TimeBlocks(module, signal, block, nullptr, nullptr, none, none, normal, normal2);
    std::printf("  normal block            median %7.2f us   p99 %7.2f us   worst %7.2f us\n",
                Percentile(normal, 0.5) * 1e6, Percentile(normal, 0.99) * 1e6, Percentile(normal, 1.0) * 1e6);
  }
  for (int points : {1, 16, 128}) {
    Host::ParameterChanges slopeEven, slopeOdd, thresholdPoints;
    AddPoints(slopeEven, 3, block, points, 0);
    AddPoints(slopeOdd, 3, block, points, 1);
    AddPoints(thresholdPoints, 2, block, points, 0);
    std::vector<double> split, sloped;
    TimeBlocks(module, signal, block, &thresholdPoints, &thresholdPoints, slopeEven, slopeOdd, split, sloped);
    const std::vector<double> entries = EntriesPerBlock(signal, block, slopeEven, slopeOdd);
    const double medianEntries = Percentile(entries, 0.5);
    const double worstEntries = Percentile(entries, 1.0);
    std::printf(
        "  %3d Slope points        median %7.2f us   p99 %7.2f us   worst %7.2f us   entries per block: "
        "median %.0f (%.1f per point), worst %.0f = %.1f us at %.1f ns; %d full rebuilds: %.0f us\n",
        points, Percentile(sloped, 0.5) * 1e6, Percentile(sloped, 0.99) * 1e6, Percentile(sloped, 1.0) * 1e6,
        medianEntries, medianEntries / points, worstEntries, worstEntries * entryCost * 1e6, entryCost * 1e9,
        points, points * 65535.0 * entryCost * 1e6);
    std::printf(
        "  %3d Threshold points    median %7.2f us   p99 %7.2f us   worst %7.2f us   (the same pieces, "
        "no table work): Slope minus Threshold median %.2f us\n",
        points, Percentile(split, 0.5) * 1e6, Percentile(split, 0.99) * 1e6, Percentile(split, 1.0) * 1e6,
        (Percentile(sloped, 0.5) - Percentile(split, 0.5)) * 1e6);
  }
}

template <class F>
void Hold(const char* what, F&& operation) {
  std::vector<double> t;
  for (int i = 0; i < 2000; ++i) {
    auto t0 = Clock::now();
    operation(i);
    auto t1 = Clock::now();
    t.push_back(Seconds(t0, t1));
  }
  std::printf("  %-44s median %8.3f us   p99.9 %8.3f us   worst %8.3f us\n", what, Percentile(t, 0.5) * 1e6,
              Percentile(t, 0.999) * 1e6, Percentile(t, 1.0) * 1e6);
}

void LockHolds() {
  Plug plug;
  plug.initialize(nullptr);
  Vst3::ProcessSetup setup{Vst3::kRealtime, Vst3::kSample64, 512, kRate};
  plug.setupProcessing(setup);
  plug.setActive(1);
  const std::vector<uint8_t> state = StateBytes(kState);
  const double slopes[2] = {0.3, 0.6};
  Hold("ParamChanged(Slope)", [&](int i) {
    plug.ParamAt(3)->SetFromNormalized(slopes[i % 2]);
    plug.ParamChanged(3);
  });
  Hold("ParamChanged(Softness)", [&](int i) {
    plug.ParamAt(4)->SetFromNormalized(slopes[i % 2]);
    plug.ParamChanged(4);
  });
  Hold("editor edit of Slope (SetParamFromEditor)",
       [&](int i) { plug.SetParamFromEditor(3, slopes[i % 2]); });
  Hold("preset recall", [&](int) { plug.RecallPreset(0); });
  Hold("setState (44 bytes)", [&](int) {
    Host::MemoryStream stream(state);
    plug.setState(&stream);
  });
  Hold("getState", [&](int) {
    Host::MemoryStream stream;
    plug.getState(&stream);
  });
  Oru::GainExpanderFilter table(1);
  Hold("for comparison: one full eager table rebuild", [&](int i) {
    table.SetSlope(2.0 + i % 2);
    table.RebuildGainTable();
  });
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2.0;
  const char* baselinePath = nullptr;
  int profileBlock = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--baseline") == 0 && i + 1 < argc) {
      baselinePath = argv[++i];
    } else if (std::strcmp(argv[i], "--profile") == 0) {
      // Only the module's 64-bit process (512 frames, or the block given), for a profiler.
      profileBlock = i + 1 < argc ? std::max(1, std::atoi(argv[++i])) : 512;
    } else {
      seconds = std::atof(argv[i]);
    }
  }
  std::string error;
  auto module = Host::Module::Load(ORU_MODULE_PATH, &error);
  if (!module) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<Host::Module> baseline;
  if (baselinePath != nullptr) {
    baseline = Host::Module::Load(baselinePath, &error);
    if (!baseline) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  const std::vector<double> signal = SpeechLike(static_cast<size_t>(seconds * kRate));
  if (profileBlock > 0) {
    ModuleRun<double> run(*module, profileBlock);
    std::vector<double> out(signal.size());
    const int n = static_cast<int>(signal.size()) / profileBlock * profileBlock;
    for (int round = 0; round < 200; ++round)
      for (int at = 0; at < n; at += profileBlock)
        run.Block(signal.data() + at, out.data() + at, profileBlock);
    return 0;
  }
  std::printf(
      "Signal path: fused-loop limit against the module's process, %.1f s of 48 kHz audio, best of %d "
      "interleaved rounds\n(fused A / B: the smoother's factor selected per sample / taken by a branch; two "
      "loops: the same maths "
      "split\nbetween its two recurrences, power follower | the rest, the least a graph with them in "
      "separate "
      "filters costs;\nfour loops: the graph's four filter loops over scratch blocks, with no graph "
      "around them)\n",
      seconds, kRounds);
  if (baseline) std::printf("baseline: %s, run in the same rounds\n", baselinePath);
  CompareThroughput<float>(*module, baseline.get(), signal);
  CompareThroughput<double>(*module, baseline.get(), signal);
  std::printf(
      "The graph in-process, 64-bit, best of %d interleaved rounds: the pull, the schedule, and the schedule "
      "over\npieces of each host block, beside the four filter loops with no graph in the same pieces\n",
      kRounds);
  DriverPieces(signal);
  std::printf("Blocks carrying a Slope change against normal blocks, 64-bit, through the module\n");
  const double entryCost = EntryCost();
  SlopeChangeBlocks(*module, signal, entryCost);
  std::printf("512-frame blocks carrying N Slope points (pieces between them), 64-bit, through the module\n");
  SlopePointsPerBlock(*module, signal, entryCost);
  std::printf(
      "Longest call of each main-thread operation that holds PlugLock (2000 calls each, in-process;\n"
      "the call's length bounds the hold)\n");
  LockHolds();
  return 0;
}
