// The detector is a 1 ms power average, so tones and drum bodies well above
// the threshold pass through the built module at their level and without
// distortion, at any frequency and any sample rate.
#include "tests/vst3/ModuleFixture.h"

using namespace Vst3;
using namespace OruVst3Test;

namespace {

constexpr double kPi = 3.14159265358979323846;

double Db(double ratio) { return 20.0 * std::log10(ratio); }

double Rms(const std::vector<double>& x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t k = from; k < to; ++k) sum += x[k] * x[k];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// What is left of y over [from, to) once its component at `freq` is removed,
// relative to that component, in dB. The window holds whole cycles.
double ResidueDb(const std::vector<double>& y, double freq, double rate, size_t from, size_t to) {
  double s = 0.0, c = 0.0;
  const double n = static_cast<double>(to - from);
  for (size_t k = from; k < to; ++k) {
    s += y[k] * std::sin(2.0 * kPi * freq * k / rate);
    c += y[k] * std::cos(2.0 * kPi * freq * k / rate);
  }
  const double a = 2.0 * s / n, b = 2.0 * c / n;
  double rest = 0.0;
  for (size_t k = from; k < to; ++k) {
    const double r =
        y[k] - a * std::sin(2.0 * kPi * freq * k / rate) - b * std::cos(2.0 * kPi * freq * k / rate);
    rest += r * r;
  }
  return Db(std::sqrt(rest / n) / std::sqrt((a * a + b * b) / 2.0));
}

}  // namespace

TEST_F(ModuleTest, TonesAndDrumsAboveTheThresholdPassUnchanged) {
  constexpr double kRate = 48000.0;
  const double peak = std::pow(10.0, -9.0 / 20.0);  // -9 dBFS
  struct Case {
    const char* what;
    double freq;
    double slope;
    double thresholdDb;
    bool drum;         // a 60 Hz body decaying from -3 to -20 dBFS over 300 ms
    double levelDb;    // largest level change allowed
    double residueDb;  // largest residue allowed; 0: not measured
  } cases[] = {
      {"100 Hz, slope 10", 100.0, 10.0, -20.0, false, 0.05, -90.0},
      {"1 kHz, slope 10", 1000.0, 10.0, -20.0, false, 0.05, -90.0},
      {"15 kHz, slope 10", 15000.0, 10.0, -20.0, false, 0.05, -90.0},
      {"100 Hz, slope 1", 100.0, 1.0, -20.0, false, 0.05, -90.0},
      {"1 kHz, slope 1", 1000.0, 1.0, -20.0, false, 0.05, -90.0},
      {"15 kHz, slope 1", 15000.0, 1.0, -20.0, false, 0.05, -90.0},
      {"50 Hz, slope 10", 50.0, 10.0, -20.0, false, 0.1, 0.0},
      {"drum body", 60.0, 10.0, -30.0, true, 0.1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto plugin = ReadyPlugin(kRate, 4800, 64);
    ASSERT_TRUE(plugin);
    Host::ParameterChanges settings;
    settings.Add(2, 0, NormalizedOf(2, c.thresholdDb));
    settings.Add(3, 0, NormalizedOf(3, c.slope));
    // Tones: 0.5 s to settle, then 0.5 s measured (whole cycles of every tone).
    // The drum: 50 ms of silence, then the hit, measured from 60 ms in, when
    // the gain has opened (six attack times).
    const size_t frames = c.drum ? 18000 : 48000;
    const size_t onset = c.drum ? 2400 : 0;
    const size_t from = c.drum ? onset + 2880 : 24000;
    const size_t to = c.drum ? onset + 14400 : 48000;
    std::vector<double> x(frames, 0.0);
    for (size_t k = onset; k < frames; ++k) {
      const double t = static_cast<double>(k - onset) / kRate;
      const double level = c.drum ? std::pow(10.0, (-3.0 - 17.0 * t / 0.3) / 20.0) : peak;
      x[k] = level * std::sin(2.0 * kPi * c.freq * t);
    }
    const auto y = Run<double>(*plugin, x, 4800, &settings);
    ASSERT_EQ(y.size(), x.size());
    const double change = Db(Rms(y, from, to) / Rms(x, from, to));
    EXPECT_LT(std::fabs(change), c.levelDb) << change << " dB";
    if (c.residueDb < 0.0) {
      const double residue = ResidueDb(y, c.freq, kRate, from, to);
      EXPECT_LT(residue, c.residueDb) << residue << " dB";
    }
  }
}

// The power memory follows the host's rate, fractions included: the module
// matches the direct computation at each rate, whose factor is exp(-1000/fs)
// (a memory from the whole rate, 48000 for 48000.7, fails the comparison).
TEST_F(ModuleTest, PowerMemoryFollowsTheHostRate) {
  const struct {
    double rate;
    double memory;
  } rates[] = {
      {44100.0, 0.977579425}, {48000.0, 0.979382181}, {96000.0, 0.989637399}, {48000.7, 0.979382479}};
  for (const auto& r : rates) {
    SCOPED_TRACE(r.rate);
    OruTest::ExpanderSettings
        near;  // a level that sits on the knee, where the gain follows the power closely
    near.thresholdDb = PlainOf(2, NormalizedOf(2, -20.0));
    near.slope = PlainOf(3, NormalizedOf(3, 4.0));
    OruTest::ExpanderReference ref(near, r.rate);
    EXPECT_NEAR(ref.PowerMemory(), r.memory, 1e-9);
    auto plugin = ReadyPlugin(r.rate, 512, 64);
    ASSERT_TRUE(plugin);
    Host::ParameterChanges settings;
    settings.Add(2, 0, NormalizedOf(2, -20.0));
    settings.Add(3, 0, NormalizedOf(3, 4.0));
    std::vector<double> x(4096);
    for (size_t k = 0; k < x.size(); ++k) x[k] = 0.1 * std::sin(2.0 * kPi * 300.0 * k / r.rate);
    ExpectMatches(Run<double>(*plugin, x, 512, &settings), ref.Process(x), 64);
  }
}
