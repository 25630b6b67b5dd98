// The signal path through the built module as hosts drive it: a reset gives
// a clean start, and samples that are no numbers never poison the gate.
#include <cstring>
#include <limits>

#include "tests/vst3/ModuleFixture.h"

using namespace Vst3;
using namespace OruVst3Test;

namespace {

// Attack 1 ms, release 60 ms, threshold -30 dB, slope 10, softness -1.
std::vector<uint8_t> GateState() {
  const double values[5] = {1.0, 60.0, -30.0, 10.0, -1.0};
  std::vector<uint8_t> bytes;
  for (double v : values) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  bytes.insert(bytes.end(), 4, 0);
  return bytes;
}

// Loud and quiet tone bursts, so the gate opens and closes.
std::vector<double> Bursts(int frames) {
  std::vector<double> x(static_cast<size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    const double level = (k / 2400) % 2 == 0 ? 0.5 : 0.004;
    x[static_cast<size_t>(k)] = level * std::sin(0.0571 * k);
  }
  return x;
}

class SignalPathTest : public ModuleTest {
protected:
  std::unique_ptr<Host::Plugin> GatePlugin(int bits) {
    auto plugin = ReadyPlugin(48000.0, 512, bits);
    if (plugin) {
      EXPECT_EQ(plugin->SetState(Host::StateSide::kController, GateState()), kResultOk);
    }
    return plugin;
  }

  template <class T>
  std::vector<double> Render(Host::Plugin& plugin, const std::vector<double>& x) {
    return Run<T>(plugin, x, 480);
  }

  template <class T>
  void ResetGivesAFreshStart(int bits) {
    const std::vector<double> x = Bursts(24000);
    auto fresh = GatePlugin(bits);
    ASSERT_TRUE(fresh);
    const std::vector<double> want = Render<T>(*fresh, x);

    auto plugin = GatePlugin(bits);
    ASSERT_TRUE(plugin);
    const std::vector<double> first = Render<T>(*plugin, x);
    EXPECT_EQ(first, want);
    // A full reset, as offline renderers do between renders.
    plugin->SetProcessing(false);
    EXPECT_EQ(plugin->SetActive(false), kResultOk);
    EXPECT_EQ(plugin->SetActive(true), kResultOk);
    EXPECT_EQ(plugin->SetProcessing(true), kResultOk);
    EXPECT_EQ(Render<T>(*plugin, x), want);
    // Processing stopped and started again alone.
    plugin->SetProcessing(false);
    plugin->SetProcessing(true);
    EXPECT_EQ(Render<T>(*plugin, x), want);
    // Set up again (another rate) and back, then activated: still the same start.
    plugin->SetProcessing(false);
    plugin->SetActive(false);
    EXPECT_EQ(plugin->Setup(44100.0, 256, bits), kResultOk);
    EXPECT_EQ(plugin->Setup(48000.0, 512, bits), kResultOk);
    plugin->SetActive(true);
    plugin->SetProcessing(true);
    EXPECT_EQ(Render<T>(*plugin, x), want);
  }

  // The block with the bad sample against the same signal carrying a
  // full-scale sample there: the detector sees the same, so every other output
  // sample is identical, and the bad sample itself comes out silent.
  template <class T>
  void NonFiniteSampleCountsAsFullScale(int bits, double bad, bool silent) {
    std::vector<double> x = Bursts(24000);
    const size_t at = 3000;  // inside the quiet part, while the gate closes
    std::vector<double> loud = x;
    loud[at] = 1.0;
    x[at] = bad;
    auto plugin = GatePlugin(bits);
    auto reference = GatePlugin(bits);
    ASSERT_TRUE(plugin && reference);
    const std::vector<double> got = Render<T>(*plugin, x);
    const std::vector<double> want = Render<T>(*reference, loud);
    ASSERT_EQ(got.size(), want.size());
    size_t different = 0;
    for (size_t k = 0; k < got.size(); ++k) {
      ASSERT_TRUE(std::isfinite(got[k])) << k;
      if (k != at && got[k] != want[k]) ++different;
    }
    EXPECT_EQ(different, 0u);
    if (silent) {
      EXPECT_EQ(got[at], 0.0);
    }
    // The quiet part after it is gated as by a fresh instance, not held open.
    auto fresh = GatePlugin(bits);
    const std::vector<double> clean = Render<T>(*fresh, Bursts(24000));
    EXPECT_EQ(got.back(), clean.back());
  }
};

}  // namespace

TEST_F(SignalPathTest, TwoRendersWithAResetBetweenAreIdenticalAndEqualAFreshInstance) {
  ResetGivesAFreshStart<float>(32);
  ResetGivesAFreshStart<double>(64);
}

TEST_F(SignalPathTest, ANonFiniteSampleIsSilencedAndCountsAsFullScale) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {nan, inf, -inf}) {
    SCOPED_TRACE(bad);
    NonFiniteSampleCountsAsFullScale<float>(32, bad, true);
    NonFiniteSampleCountsAsFullScale<double>(64, bad, true);
  }
  // Finite, but its square overflows: full scale for the detector, and the
  // sample itself passes scaled by a finite gain.
  for (double huge : {1e200, -1e160}) {
    SCOPED_TRACE(huge);
    NonFiniteSampleCountsAsFullScale<double>(64, huge, false);
  }
}
