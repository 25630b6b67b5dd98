// The binding's generic parts on a small plug-in of its own, with what the
// expander does not use: list and switch parameters, stereo ports with a
// sidechain, an output control and a latency port. Its Turtle files must pass
// the LV2 validator as the expander's do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "framework/IPluginCore.h"
#include "framework/lv2/Lv2Instance.h"
#include "framework/lv2/Lv2Turtle.h"

namespace {

// Serves as the latency given to the base class, the length of each history ring and the delay the
// tests expect. It has to stay above zero, because ring positions are taken modulo this value.
constexpr int32_t kLatency = 3;

// Out = (in + sidechain) * gain per channel, delayed by kLatency frames; it
// reports the last output peak. Parameters: gain (dB), mode (a list of three),
// invert (a switch), steps (stepped).
class SidechainPlugin : public IPluginCore {
public:
  SidechainPlugin()
      : IPluginCore(4, "2-2", 1, "Sidechain Test", "", "Tester", 0x00010203, 1, 2, kLatency, false, false,
                    kBindingVst3) {
    ParamAt(0)->SetupContinuous("Key gain", 0.0, -20.0, 20.0, 0.1, "dB");
    ParamAt(1)->SetupList("Mode", 3, 0);
    ParamAt(1)->AddDisplayText(0, "Soft");
    ParamAt(1)->AddDisplayText(1, "Hard");
    ParamAt(1)->AddDisplayText(2, "Hold");
    // Two entries with kParamEnum come out as a toggled integer port and not an enumeration,
    // unlike the three-entry Mode; the layout test checks both.
    ParamAt(2)->SetupList("Invert", 2, 0, kParamEnum);
    ParamAt(2)->AddDisplayText(0, "Off");
    ParamAt(2)->AddDisplayText(1, "On");
    ParamAt(3)->SetupStepped("Steps", 2.0, 1.0, 8.0, 1.0, "");
    latencyDelay = std::make_unique<DelayLine>(2, 2, kLatency);
    CaptureDefaultPreset("Init");
  }
  // Gives each ring its kLatency zeros as well as clearing it, so it has to run before
  // ProcessBlock indexes the rings. The zeros are what comes out in the first kLatency frames.
  void ResetDsp() override {
    ScopedLock lock(PlugLock);
    for (auto& h : history) h.assign(kLatency, 0.0);
    positions[0] = positions[1] = 0;
  }
  void ClearSignalState() override { ResetDsp(); }
  // Only stereo in, stereo out and one sidechain channel are accepted; the test with a mono
  // definition relies on this refusal.
  bool ArrangeChannels(int32_t inputs, int32_t outputs, int32_t sidechain) override {
    return inputs == 2 && outputs == 2 && sidechain == 1;
  }
  // No key reads as silence.
  void AttachSidechainSingle(int32_t count, const float* const* buffers, int32_t) override {
    key = count == 1 ? buffers[0] : nullptr;
  }
  // Each channel reads the oldest slot of its ring, overwrites it with the new sample and steps
  // on. With three slots, frame 0 stores into slot 0 and frame 3 reads it back, which is the delay
  // of 3. Positions outlive the call, so a signal split into several blocks stays continuous. The
  // key is indexed from the start of each block, so its pointer has to match the current block.
  void ProcessBlock(double** in, double** out, int32_t frames) override {
    // Decibels to a linear factor, negated when Invert is on: 6 dB gives 10^0.3, about 1.995, and
    // inverted -1.995.
    const double gain = std::pow(10.0, ParamAt(0)->Value() / 20.0) * (ParamAt(2)->Value() > 0.5 ? -1.0 : 1.0);
    for (size_t c = 0; c < 2; ++c) {
      for (int32_t k = 0; k < frames; ++k) {
        const double y = (in[c][k] + (key ? key[k] : 0.0)) * gain;
        out[c][k] = history[c][positions[c]];
        history[c][positions[c]] = y;
        positions[c] = (positions[c] + 1) % kLatency;
        // Overwritten at every sample with no maximum kept, so after a block it holds the
        // magnitude of the right channel's last frame.
        peak = std::fabs(out[c][k]);
      }
    }
  }
  double peak = 0.0;

private:
  // Borrowed from the caller of AttachSidechainSingle and not freed here; null means no key.
  const float* key = nullptr;
  std::vector<double> history[2];
  size_t positions[2] = {0, 0};
};

// The downcast holds because both the factory in kDefinition and Instance create a
// SidechainPlugin.
const Lv2OutputControl kPeak[] = {
    {"peak", "Peak", 0.0f, 4.0f, 0.0f, "",
     [](IPluginCore& p) { return static_cast<float>(static_cast<SidechainPlugin&>(p).peak); }, nullptr,
     false}};

// The count after kPeak has to match the length of that array. The factory returns a raw new
// object, so whoever calls it takes ownership.
const Lv2PluginDefinition kDefinition = {"https://pemberlix.example/lv2/SidechainTest",
                                         "GatePlugin",
                                         "https://pemberlix.example",
                                         2,
                                         1,
                                         2,
                                         true,
                                         kPeak,
                                         1,
                                         [] { return static_cast<IPluginCore*>(new SidechainPlugin()); },
                                         nullptr,
                                         nullptr};

// Returns a reference into the caller's vector, which has to outlive it. An unknown symbol throws,
// so the test fails with the name instead of reading a wrong port.
const Lv2Port& PortNamed(const std::vector<Lv2Port>& ports, const std::string& symbol) {
  for (const Lv2Port& p : ports)
    if (p.symbol == symbol) return p;
  throw std::runtime_error("no port " + symbol);
}

TEST(Lv2Layout, PortsInOrderWithTheirProperties) {
  SidechainPlugin plug;
  const std::vector<Lv2Port> ports = Lv2PortLayout(kDefinition, plug);
  std::vector<std::string> symbols;
  for (const Lv2Port& p : ports) symbols.push_back(p.symbol);
  // This order fixes the numbers used below: parameters 0 to 3, enabled 4, audio 5 to 9, peak 10,
  // latency 11.
  EXPECT_EQ(symbols, (std::vector<std::string>{"key_gain", "mode", "invert", "steps", "enabled", "in_l",
                                               "in_r", "sidechain", "out_l", "out_r", "peak", "latency"}));
  const Lv2Port& mode = PortNamed(ports, "mode");
  EXPECT_TRUE(mode.enumeration && mode.integer && !mode.toggled);
  ASSERT_EQ(mode.scalePoints.size(), 3u);
  EXPECT_EQ(mode.scalePoints[2].label, "Hold");
  EXPECT_EQ(mode.scalePoints[2].value, 2.0f);
  const Lv2Port& invert = PortNamed(ports, "invert");
  EXPECT_TRUE(invert.toggled && invert.integer && !invert.enumeration);
  EXPECT_TRUE(PortNamed(ports, "steps").integer);
  EXPECT_FALSE(PortNamed(ports, "key_gain").integer);
  EXPECT_EQ(PortNamed(ports, "sidechain").kind, Lv2PortKind::kSidechainIn);
  // The index counts within the port's own kind: the sidechain is port 7 of the plug-in but has
  // index 0.
  EXPECT_EQ(PortNamed(ports, "sidechain").index, 0);
  EXPECT_TRUE(PortNamed(ports, "latency").IsOutput());
}

// Runs of other characters become one underscore and outer ones vanish. An LV2 symbol may not
// start with a digit or be empty, hence the p_ prefix.
TEST(Lv2Layout, SymbolsInLowerCaseSnakeForm) {
  EXPECT_EQ(Lv2Symbol("Key high-pass"), "key_high_pass");
  EXPECT_EQ(Lv2Symbol("  Gain  reduction "), "gain_reduction");
  EXPECT_EQ(Lv2Symbol("3 band"), "p_3_band");
  EXPECT_EQ(Lv2Symbol(""), "p_");
}

// One value per port number, with the audio slots left unused. The instance keeps pointers into
// these vectors, so they must outlive it and must not reallocate while connected.
struct Ports {
  std::vector<float> values = std::vector<float>(12, 0.0f);
  std::vector<float> inL, inR, side, outL, outR;
};

// Fill has to come first, since the audio pointers are taken here. Control values are reset to
// their defaults, so a test sets its own afterwards.
std::unique_ptr<Lv2Instance> Instance(Ports& p, int32_t maxBlock, bool inPlace, bool sidechain = true) {
  auto lv2 =
      std::make_unique<Lv2Instance>(kDefinition, std::make_unique<SidechainPlugin>(), 48000.0, maxBlock);
  const std::vector<Lv2Port>& ports = lv2->Ports();
  for (uint32_t i = 0; i < ports.size(); ++i) {
    if (!ports[i].IsAudio()) {
      p.values[i] = ports[i].defaultValue;
      lv2->Connect(i, &p.values[i]);
    }
  }
  lv2->Connect(5, p.inL.data());
  lv2->Connect(6, p.inR.data());
  lv2->Connect(7, sidechain ? p.side.data() : nullptr);
  lv2->Connect(8, inPlace ? p.inL.data() : p.outL.data());
  lv2->Connect(9, inPlace ? p.inR.data() : p.outR.data());
  lv2->Activate();
  return lv2;
}

// Frames 0..n-1 of a ramp, so every sample is distinct.
void Fill(Ports& p, int n) {
  for (auto* v : {&p.inL, &p.inR, &p.side, &p.outL, &p.outR}) v->assign(static_cast<size_t>(n), 0.0f);
  for (int k = 0; k < n; ++k) {
    p.inL[static_cast<size_t>(k)] = 0.001f * static_cast<float>(k);
    p.inR[static_cast<size_t>(k)] = -0.002f * static_cast<float>(k);
    p.side[static_cast<size_t>(k)] = 0.25f;
  }
}

TEST(Lv2Run, SidechainLatencyOutputControlsAndStretches) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace);
    Ports p;
    Fill(p, 100);
    // Copied before the run, because in place the output overwrites the inputs.
    const std::vector<float> inL = p.inL, inR = p.inR;
    // A block of 100 with an announced maximum of 16: seven stretches.
    auto lv2 = Instance(p, 16, inPlace);
    p.values[0] = 6.0f;  // key gain in dB
    p.values[2] = 1.0f;  // invert
    lv2->Run(100);
    const double gain = -std::pow(10.0, 0.3);
    const std::vector<float>& outL = inPlace ? p.inL : p.outL;
    const std::vector<float>& outR = inPlace ? p.inR : p.outR;
    for (int k = 0; k < 100; ++k) {
      const auto s = static_cast<size_t>(k);
      // Frame 3 on the left expects (0 + 0.25) * -1.995, about -0.499. The same formula across all
      // 100 frames shows that the delay and the key carry over from one stretch to the next.
      const double wantL = k < kLatency ? 0.0 : (inL[s - kLatency] + 0.25) * gain;
      const double wantR = k < kLatency ? 0.0 : (inR[s - kLatency] + 0.25) * gain;
      ASSERT_FLOAT_EQ(outL[s], static_cast<float>(wantL)) << k;
      ASSERT_FLOAT_EQ(outR[s], static_cast<float>(wantR)) << k;
    }
    EXPECT_FLOAT_EQ(p.values[10], std::fabs(outR[99]));  // the peak output port
    EXPECT_EQ(p.values[11], static_cast<float>(kLatency));
  }
}

// Ports the plug-in cannot take make no instance (instantiate answers none).
TEST(Lv2Run, RefusesChannelsThePluginDoesNotTake) {
  Lv2PluginDefinition mono = kDefinition;
  mono.audioInputs = mono.audioOutputs = 1;
  EXPECT_THROW(Lv2Instance(mono, std::make_unique<SidechainPlugin>(), 48000.0, 64), std::invalid_argument);
}

TEST(Lv2Run, ListAndSteppedPortsTakeWholeSteps) {
  Ports p;
  Fill(p, 8);
  auto lv2 = Instance(p, 64, false);
  p.values[1] = 1.4f;
  p.values[3] = 6.6f;
  p.values[0] = 99.0f;  // beyond the range
  lv2->Run(8);
  // 1.4 goes down to 1 and 6.6 up to 7, so values round to the nearest step; 99 is held at the
  // maximum of 20.
  EXPECT_EQ(lv2->Plugin().ParamAt(1)->Value(), 1.0);
  EXPECT_EQ(lv2->Plugin().ParamAt(3)->Value(), 7.0);
  EXPECT_EQ(lv2->Plugin().ParamAt(0)->Value(), 20.0);
}

// Bypass passes the main inputs through the latency delay; a missing
// sidechain buffer reads as silence.
TEST(Lv2Run, BypassAndMissingSidechain) {
  Ports p;
  Fill(p, 40);
  auto lv2 = Instance(p, 64, false, false);
  // Port 4 is enabled, the inverse of bypass: 0 bypasses and 1 processes.
  p.values[4] = 0.0f;
  lv2->Run(40);
  for (int k = 0; k < 40; ++k) {
    const auto s = static_cast<size_t>(k);
    EXPECT_EQ(p.outL[s], k < kLatency ? 0.0f : p.inL[s - kLatency]) << k;
    EXPECT_EQ(p.outR[s], k < kLatency ? 0.0f : p.inR[s - kLatency]) << k;
  }
  EXPECT_TRUE(lv2->Plugin().IsBypassed());
  p.values[4] = 1.0f;
  // Same size as before, so assign reuses the storage and the connected pointers stay valid.
  Fill(p, 40);
  lv2->Run(40);
  EXPECT_FALSE(lv2->Plugin().IsBypassed());
  // Unity gain, no sidechain: after the delay line's tail, the input itself.
  for (int k = 2 * kLatency; k < 40; ++k)
    EXPECT_FLOAT_EQ(p.outL[static_cast<size_t>(k)], p.inL[static_cast<size_t>(k - kLatency)]) << k;
}

TEST(Lv2Turtle, FilesOfTheTestPluginPassTheValidator) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/oru-lv2ttl-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string error;
  ASSERT_TRUE(Lv2WriteBundle(dir, "SidechainTest.so", "", {&kDefinition}, &error)) << error;
  const std::string files =
      std::string(dir) + "/manifest.ttl " + dir + "/SidechainTest.ttl " + dir + "/presets.ttl";
  const std::string command = "lv2_validate " + files + " >" + dir + "/log 2>&1";
  const int status = std::system(command.c_str());
  std::string log;
  if (FILE* f = std::fopen((std::string(dir) + "/log").c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) log.append(buffer, n);
    std::fclose(f);
  }
  EXPECT_EQ(status, 0) << log;
  // The exit status alone does not decide: any "warn" in the validator's output fails the test
  // too.
  EXPECT_EQ(log.find("warn"), std::string::npos) << log;
  // rmdir removes only an empty directory, so the files go first. The checks above are EXPECT,
  // which lets this cleanup run even when they fail.
  for (const char* f : {"/manifest.ttl", "/SidechainTest.ttl", "/presets.ttl", "/log"})
    unlink((std::string(dir) + f).c_str());
  rmdir(dir);
}

}  // namespace
