// Its own program: it counts every malloc, calloc and realloc of the process
// while a counting window is open, the LV2 module's included (its operator new
// ends in the C library's malloc, which this program replaces), so run() can
// be shown to allocate nothing from its very first call. glibc only; not with
// sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/host/Lv2Host.h"
#include "tests/support/MallocCounter.h"

namespace {

constexpr const char* kUri = "https://pemberlix.example/lv2/OruExpander";

template <class F>
long Counted(F&& f) {
  counted = 0;
  counting = true;
  f();
  counting = false;
  return counted.load();
}

TEST(Lv2Allocation, RunAllocatesNothingFromTheFirstCall) {
  constexpr int kMax = 256;
  std::string error;
  auto plug = Host::Lv2Plugin::Load(ORU_LV2_BUNDLE, kUri, 48000.0, kMax, &error);
  ASSERT_TRUE(plug) << error;
  std::vector<float> in(4 * kMax), out(4 * kMax);
  for (size_t k = 0; k < in.size(); ++k)
    in[k] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(k)) * (k % 700 < 350 ? 1.0 : 0.001));
  plug->ConnectAudio("in", in.data());
  plug->ConnectAudio("out", out.data());
  plug->Activate();

  // Every control moves between runs (each slope or softness value a new gain
  // table), bypass goes on and off, and one run is longer than announced.
  const uint32_t sizes[] = {1, kMax, 100, 4 * kMax, 37, kMax - 1, 1, 4 * kMax - 3};
  long total = 0;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const float v = 0.1f + 0.1f * static_cast<float>((i + static_cast<size_t>(round)) % 7);
      if (i > 0 || round > 0) {
        plug->Control("slope") = 1.0f + 60.0f * v;
        plug->Control("softness") = -4.0f * v;
        plug->Control("threshold") = -60.0f * v;
        plug->Control("attack") = 1.0f + 90.0f * v;
        plug->Control("release") = 100.0f - 90.0f * v;
        plug->Control("enabled") = i % 3 == 2 ? 0.0f : 1.0f;
      }
      total += Counted([&] { plug->Run(sizes[i]); });
    }
  }
  EXPECT_EQ(total, 0);
  plug->Deactivate();
}

#ifdef ORU_GATE_LV2_BUNDLE
// OruGate, mono and stereo, with its key connected and not: every control
// moves between runs (the lookahead too, so the latency port changes),
// bypass fades in and out, and runs are longer than announced.
TEST(Lv2Allocation, TheGateRunsWithoutAllocatingFromTheFirstCall) {
  constexpr int kMax = 256;
  const char* const symbols[] = {"threshold", "hysteresis",    "range",        "attack",
                                 "hold",      "release",       "lookahead",    "detector",
                                 "key",       "key_high_pass", "key_low_pass", "key_listen",
                                 "mode",      "stereo_link",   "mix",          "output"};
  for (const char* uri :
       {"https://pemberlix.example/lv2/OruGate-mono", "https://pemberlix.example/lv2/OruGate-stereo"}) {
    SCOPED_TRACE(uri);
    std::string error;
    auto plug = Host::Lv2Plugin::Load(ORU_GATE_LV2_BUNDLE, uri, 48000.0, kMax, &error);
    ASSERT_TRUE(plug) << error;
    std::vector<float> buffers[6];
    for (auto& b : buffers) b.assign(4 * kMax, 0.0f);
    for (size_t k = 0; k < buffers[0].size(); ++k)
      buffers[0][k] = buffers[1][k] =
          static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(k)) * (k % 700 < 350 ? 1.0 : 0.001));
    const bool stereo = plug->PortIndex("in_l") >= 0;
    const char* const ins[] = {stereo ? "in_l" : "in", "in_r"};
    const char* const keys[] = {stereo ? "sidechain_l" : "sidechain", "sidechain_r"};
    const char* const outs[] = {stereo ? "out_l" : "out", "out_r"};
    for (int c = 0; c < (stereo ? 2 : 1); ++c) {
      plug->ConnectAudio(ins[c], buffers[c].data());
      plug->ConnectAudio(keys[c], buffers[2 + c].data());
      plug->ConnectAudio(outs[c], buffers[4 + c].data());
    }
    plug->Activate();
    const uint32_t sizes[] = {1, kMax, 100, 4 * kMax, 37, kMax - 1, 1, 4 * kMax - 3};
    long total = 0;
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < std::size(sizes); ++i) {
        const size_t step = i + static_cast<size_t>(round);
        if (i > 0 || round > 0) {
          for (size_t p = 0; p < std::size(symbols); ++p) {
            const int32_t port = plug->PortIndex(symbols[p]);
            const Host::Lv2PortInfo& info = plug->Port(static_cast<uint32_t>(port));
            const float t = static_cast<float>((step + p) % 5) / 4.0f;
            plug->Control(symbols[p]) = info.minimum + t * (info.maximum - info.minimum);
          }
          plug->Control("enabled") = i % 3 == 2 ? 0.0f : 1.0f;
          if (stereo) plug->ConnectAudio(keys[1], i % 4 == 3 ? nullptr : buffers[3].data());
        }
        total += Counted([&] { plug->Run(sizes[i]); });
      }
    }
    EXPECT_EQ(total, 0);
    plug->Deactivate();
  }
}
#endif

// The counter sees the module's own allocations: instantiation builds the plug-in.
TEST(Lv2Allocation, TheCounterSeesTheModuleAllocate) {
  std::string error;
  std::unique_ptr<Host::Lv2Plugin> plug;
  const LV2_Descriptor* descriptor = nullptr;
  {
    plug = Host::Lv2Plugin::Load(ORU_LV2_BUNDLE, kUri, 48000.0, 512, &error);
    ASSERT_TRUE(plug) << error;
    descriptor = plug->Descriptor();
  }
  LV2_Handle other = nullptr;
  EXPECT_GT(Counted([&] { other = descriptor->instantiate(descriptor, 44100.0, ORU_LV2_BUNDLE, nullptr); }),
            0);
  ASSERT_NE(other, nullptr);
  descriptor->cleanup(other);
}

}  // namespace
