// processing: a host whose every decision comes from the fuzzer's bytes: the
// sample rate, precision and maximum block of the set-up, then up to eight
// blocks of 0..maximum frames with parameter queues holding any ID, offset and
// value (NaN included) and audio with raw bit patterns (NaN, infinities,
// denormals) among an ordinary signal. The host's arrays have guard zones that
// must stay untouched, the output stays finite, and no block allocates (set-up
// prepares everything for the announced maximum).
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/fuzz/ProductPlugin.h"
#include "tests/support/AllocationCounter.h"

using namespace Vst3;

namespace {

constexpr std::size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xA5;
constexpr int kMaxBlock = 2048;
constexpr int kMaxBlocks = 8;
constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0, 8000.0, 22050.0, 1000.0, 384000.0};

// One channel of the host's: samples of the block's size with guards on both sides.
struct HostArray {
  std::vector<unsigned char> raw;
  std::size_t bytes = 0;
  void Make(std::size_t frames, std::size_t sampleBytes) {
    bytes = frames * sampleBytes;
    raw.assign(bytes + 2 * kGuard, kGuardByte);
  }
  void* Samples() { return raw.data() + kGuard; }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i)
      if (raw[i] != kGuardByte || raw[kGuard + bytes + i] != kGuardByte) return false;
    return true;
  }
  double At(std::size_t k, bool wide) const {
    if (wide) {
      double v;
      std::memcpy(&v, raw.data() + kGuard + 8 * k, 8);
      return v;
    }
    float v;
    std::memcpy(&v, raw.data() + kGuard + 4 * k, 4);
    return v;
  }
  void Set(std::size_t k, double v, bool wide) {
    if (wide) {
      std::memcpy(raw.data() + kGuard + 8 * k, &v, 8);
    } else {
      const float f = static_cast<float>(v);
      std::memcpy(raw.data() + kGuard + 4 * k, &f, 4);
    }
  }
};

// The block's audio: a tone at a level from the input, with raw bit patterns
// at positions the input picks.
bool FillInput(OruFuzz::Bytes& in, HostArray& a, std::size_t frames, bool wide) {
  const double level = in.Take<std::uint8_t>() / 255.0;
  for (std::size_t k = 0; k < frames; ++k) a.Set(k, level * std::sin(0.03 * static_cast<double>(k)), wide);
  bool wild = false;
  const unsigned specials = in.Take<std::uint8_t>() % 8;
  for (unsigned s = 0; s < specials && frames > 0; ++s) {
    const std::size_t k = in.Below(static_cast<std::uint32_t>(frames));
    if (wide) {
      const double d = in.Take<double>();
      std::memcpy(a.raw.data() + kGuard + 8 * k, &d, 8);
    } else {
      const float f = in.Take<float>();
      std::memcpy(a.raw.data() + kGuard + 4 * k, &f, 4);
    }
    const double x = a.At(k, wide);
    wild = wild || !std::isfinite(x) || std::fabs(x) > 1e150;
  }
  return wild;
}

// Answers whether a queue names the bypass parameter.
bool AddQueues(OruFuzz::Bytes& in, Host::ParameterChanges& changes, const std::vector<ParameterInfo>& params,
               int queues, std::size_t frames) {
  bool bypass = false;
  for (int q = 0; q < queues; ++q) {
    const std::uint32_t pick = in.Below(static_cast<std::uint32_t>(params.size()) + 1);
    const ParamID id = pick < params.size() ? params[pick].id : in.Take<ParamID>();
    for (const ParameterInfo& info : params)
      bypass = bypass || (info.id == id && (info.flags & ParameterInfo::kIsBypass));
    const unsigned points = in.Take<std::uint8_t>() % 4;
    for (unsigned p = 0; p < points; ++p) {
      const std::uint8_t how = in.Take<std::uint8_t>();
      const int32 offset =
          how & 1 ? in.Take<int32>() : static_cast<int32>(in.Below(static_cast<std::uint32_t>(frames) + 1));
      const double value = how & 2 ? in.Take<double>() : in.Take<std::uint16_t>() / 65535.0;
      changes.Add(id, offset, value);
    }
  }
  return bypass;
}

// One block as the host hands it over: its own arrays in the block's sample
// size, holding an ordinary value in the output until the plug-in writes.
struct Block {
  HostArray input, output;
  std::size_t frames;
  bool wide;
  tresult result = kResultOk;
  long allocations = 0;

  Block(std::size_t n, bool w) : frames(n), wide(w) {
    input.Make(frames, wide ? 8 : 4);
    output.Make(frames, wide ? 8 : 4);
    for (std::size_t k = 0; k < frames; ++k) output.Set(k, 0.25, wide);
  }
  void Run(Host::Plugin& plugin, int processMode, IParameterChanges* changes) {
    void* inChannels[] = {input.Samples()};
    void* outChannels[] = {output.Samples()};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = outBus.numChannels = 1;
    inBus.channelBuffers32 = reinterpret_cast<Sample32**>(inChannels);
    outBus.channelBuffers32 = reinterpret_cast<Sample32**>(outChannels);
    ProcessData pd{};
    pd.processMode = processMode;
    pd.symbolicSampleSize = wide ? kSample64 : kSample32;
    pd.numSamples = static_cast<int32>(frames);
    pd.numInputs = pd.numOutputs = 1;
    pd.inputs = &inBus;
    pd.outputs = &outBus;
    pd.inputParameterChanges = changes;
    const long before = AllocationCounter::count.load();
    result = plugin.ProcessRaw(pd);
    allocations = AllocationCounter::count.load() - before;
    ORU_FUZZ_CHECK(input.GuardsIntact() && output.GuardsIntact(),
                   "a %zu-frame %d-bit block wrote outside the host's arrays", frames, wide ? 64 : 32);
  }
  void CheckSilent(const char* what) const {
    for (std::size_t k = 0; k < frames; ++k)
      ORU_FUZZ_CHECK(output.At(k, wide) == 0.0, "%s: output %zu of %zu is %g, not silence", what, k, frames,
                     output.At(k, wide));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OruFuzz::Bytes in(data, size);
  const std::uint8_t mode = in.Take<std::uint8_t>();
  const bool wide = mode & 1;
  const double rate = kRates[(mode >> 1) % 8];
  const int processMode = (mode >> 4) % 3;
  const int maxBlock = 1 + static_cast<int>(in.Below(kMaxBlock));
  auto plugin = OruFuzz::NewPlugin();
  const std::vector<ParameterInfo> params = OruFuzz::Parameters(*plugin);
  if (mode & 0x80) {
    // A host that processes before any set-up gets silence in the block's own size.
    Block early(1 + in.Below(64), mode & 0x40);
    early.Run(*plugin, processMode, nullptr);
    early.CheckSilent("a block before set-up");
  }
  if (plugin->Setup(rate, maxBlock, wide ? 64 : 32, processMode) != kResultOk) return 0;
  if (plugin->SetActive(true) != kResultOk) return 0;
  plugin->SetProcessing(true);

  for (int n = 0; n < kMaxBlocks && in.Left() > 0; ++n) {
    const std::uint8_t control = in.Take<std::uint8_t>();
    const std::size_t frames = in.Below(static_cast<std::uint32_t>(maxBlock) + 1);
    bool blockWide = wide;
    if (control & 1) blockWide = !wide;
    Host::ParameterChanges changes;
    const int queues = (control >> 1) & 3;
    AddQueues(in, changes, params, queues, frames);
    Block block(frames, blockWide);
#if defined(ORU_FUZZ_PLANT_PROCESSING)
    // Planted: a host array one sample shorter than the block it announces.
    if (queues == 3 && static_cast<int>(frames) == maxBlock && frames > 1)
      block.output.bytes -= blockWide ? 8 : 4;
#endif
    FillInput(in, block.input, frames, blockWide);
    block.Run(*plugin, processMode, queues > 0 ? &changes : nullptr);

    // Set-up prepared everything for the announced maximum: no block allocates.
    ORU_FUZZ_CHECK(block.allocations == 0, "block %d (%zu frames of at most %d) allocated %ld times", n,
                   frames, maxBlock, block.allocations);
    if (blockWide != wide) {
      ORU_FUZZ_CHECK(block.result == kInvalidArgument, "a %d-bit block after a %d-bit set-up answers %d",
                     blockWide ? 64 : 32, wide ? 64 : 32, static_cast<int>(block.result));
      block.CheckSilent("a refused block");
    }
    for (std::size_t k = 0; k < frames; ++k)
      ORU_FUZZ_CHECK(std::isfinite(block.output.At(k, blockWide)), "block %d: output %zu is %g", n, k,
                     block.output.At(k, blockWide));
  }
  for (const ParameterInfo& info : params) {
    const double v = plugin->Normalized(info.id);
    ORU_FUZZ_CHECK(v >= 0.0 && v <= 1.0, "parameter %u reads %g after processing",
                   static_cast<unsigned>(info.id), v);
  }
  return 0;
}
