/*
 * Checks one parameter object on its own: set-up, the mapping between plain and normalised values,
 * clamping, and the conversion to and from text. Each test configures a fresh parameter and then
 * queries it, since range, step and curve from the set-up decide all later results. The step has
 * two roles: it fixes the number of decimals shown and, for stepped kinds, the grid values snap
 * to. Many cases feed NaN, infinity or out-of-range input and expect a finite value within the
 * range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "framework/IPluginParameter.h"

namespace {

// With normalized false, v is a plain value; with true it is mapped through range and curve before
// it is printed.
std::string Format(const IPluginParameter& p, double v, bool normalized = false) {
  char out[128];
  p.FormatValue(v, normalized, true, out, sizeof out);
  return out;
}

TEST(Parameter, SetupContinuousTakesDefaultsAndDerivesPrecision) {
  IPluginParameter p;
  EXPECT_EQ(p.Kind(), kParamNotSet);
  // An unconfigured parameter already has an upper limit of 1.0, although its kind is still unset.
  EXPECT_EQ(p.MaxValue(), 1.0);
  p.SetupContinuous("Attack", 10.0, 1.0, 100.0, 0.1, "ms");
  EXPECT_EQ(p.Kind(), kParamContinuous);
  EXPECT_EQ(p.Value(), 10.0);
  EXPECT_EQ(p.DefaultValue(), 10.0);
  EXPECT_EQ(p.MinValue(), 1.0);
  EXPECT_EQ(p.MaxValue(), 100.0);
  EXPECT_EQ(p.DisplayPrecision(), 1);
  EXPECT_STREQ(p.UnitLabel(), "ms");
  EXPECT_STREQ(p.UnitForDisplay(), "ms");
  EXPECT_EQ(Format(p, 10.0), "10.0");
}

TEST(Parameter, PrecisionFollowsTheStep) {
  struct Case {
    double step;
    int precision;
  };
  // The precision is the number of decimals needed to write the step: 0.25 needs 2, while 5.0
  // needs none. 1/3 never ends in decimal, so the count stops at 6.
  const Case cases[] = {{1.0, 0}, {0.1, 1}, {0.25, 2}, {0.01, 2}, {0.001, 3}, {1.0 / 3.0, 6}, {5.0, 0}};
  for (const Case& c : cases) {
    IPluginParameter p;
    p.SetupContinuous("x", 0.0, 0.0, 10.0, c.step, "");
    EXPECT_EQ(p.DisplayPrecision(), c.precision) << "step " << c.step;
  }
}

TEST(Parameter, RangeNarrowerThanOneStepIsWidenedAndNamesAreCut) {
  IPluginParameter p;
  const std::string longName(40, 'n');
  // The range 0.05 is smaller than the step 0.1, so the maximum becomes minimum plus step, 0.1.
  // The 40-character name keeps its first 31.
  p.SetupContinuous(longName.c_str(), 0.0, 0.0, 0.05, 0.1, "unit");
  EXPECT_DOUBLE_EQ(p.MaxValue(), 0.1);
  EXPECT_EQ(std::string(p.Name()), std::string(31, 'n'));
}

TEST(Parameter, CurveExponentMapsBothWays) {
  IPluginParameter p;
  p.SetupContinuous("Attack", 10.0, 1.0, 100.0, 0.1, "ms");
  p.SetCurveExponent(2.0);
  // The curve is undone by a root: (10 - 1) / (100 - 1) = 0.0909, and its square root is 0.30151.
  EXPECT_NEAR(p.ToNormalized(10.0), std::sqrt(9.0 / 99.0), 1e-12);
  EXPECT_NEAR(p.ToNormalized(10.0), 0.30151, 1e-5);
  // The other direction raises to the exponent first: 1 + 99 * 0.5^2 = 25.75.
  EXPECT_DOUBLE_EQ(p.FromNormalized(0.5), 25.75);
  // Out-of-range input is limited to 0..1, and NaN, which a plain comparison would let through,
  // becomes 0.
  EXPECT_EQ(p.ToNormalized(-5.0), 0.0);
  EXPECT_EQ(p.ToNormalized(500.0), 1.0);
  EXPECT_EQ(p.ToNormalized(std::numeric_limits<double>::quiet_NaN()), 0.0);
  // A curve of 0.0 in the set-up keeps the current exponent.
  p.SetupContinuous("Attack", 10.0, 1.0, 100.0, 0.1, "ms", 0.0);
  // 2.0 comes from the earlier SetCurveExponent call, so setting a parameter up again does not
  // reset its curve.
  EXPECT_EQ(p.CurveExponent(), 2.0);
  // The normalised display applies the curve but neither clamps nor rounds.
  EXPECT_EQ(Format(p, 0.5, true), "25.8");
  // An input of 2.0 gives 1 + 99 * 2^2 = 397, far above the maximum of 100. The 25.8 above is
  // 25.75 printed with one decimal.
  EXPECT_EQ(Format(p, 2.0, true), "397.0");
}

TEST(Parameter, SetFromNormalizedSnapsOnlyNonContinuousKindsAndClampsTheTop) {
  IPluginParameter continuous;
  continuous.SetupContinuous("c", 0.0, 0.0, 10.0, 1.0, "");
  // The step is 1.0, yet 3.4 is kept: for a continuous parameter the step affects the display, not
  // the stored value.
  continuous.SetFromNormalized(0.34);
  EXPECT_DOUBLE_EQ(continuous.Value(), 3.4);

  IPluginParameter stepped;
  stepped.SetupStepped("s", 0.0, 0.0, 10.0, 1.0, "");
  EXPECT_EQ(stepped.Kind(), kParamStepped);
  stepped.SetFromNormalized(0.34);
  EXPECT_EQ(stepped.Value(), 3.0);

  // Rounding of 9.96 gives 10.5 with a step of 1.5: still never above the top.
  IPluginParameter coarse;
  coarse.SetupStepped("s", 0.0, 0.0, 10.0, 1.5, "");
  coarse.SetFromNormalized(0.996);
  // 9.96 / 1.5 = 6.64 rounds to 7 steps, which is 10.5, so the limit has to be applied after
  // snapping.
  EXPECT_LE(coarse.Value(), coarse.MaxValue());
  coarse.SetFromNormalized(1.0);
  // 10.0 is no multiple of 1.5, but clamping after the snap still makes the exact top reachable.
  EXPECT_EQ(coarse.Value(), 10.0);

  IPluginParameter curved;
  curved.SetupContinuous("Attack", 10.0, 1.0, 100.0, 0.1, "ms", 2.0);
  curved.SetFromNormalized(1.0);
  EXPECT_LE(curved.Value(), 100.0);
  curved.SetFromNormalized(std::numeric_limits<double>::quiet_NaN());
  // NaN counts as normalised 0, which maps to the minimum.
  EXPECT_EQ(curved.Value(), 1.0);
}

TEST(Parameter, DegenerateSetupsStayFinite) {
  IPluginParameter p;
  // Minimum equals maximum and the step is 0, so a plain division by the range would be 0 / 0. The
  // result has to be 0.0, not NaN.
  p.SetupStepped("fixed", 3.0, 3.0, 3.0, 0.0, "");
  EXPECT_EQ(p.MaxValue(), 3.0);
  EXPECT_EQ(p.ToNormalized(3.0), 0.0);
}

TEST(Parameter, SetClampedKeepsValuesInRangeAndNeverStoresNaN) {
  IPluginParameter p;
  p.SetupContinuous("Threshold", 0.0, -60.0, 0.0, 0.1, "dB");
  struct Case {
    double in;
    double out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Infinities end at the nearest limit, but NaN has no nearest limit and becomes 0.0, which
  // happens to be the top of this range.
  const Case cases[] = {{-30.0, -30.0}, {-70.0, -60.0}, {5.0, 0.0},
                        {inf, 0.0},     {-inf, -60.0},  {std::numeric_limits<double>::quiet_NaN(), 0.0}};
  for (const Case& c : cases) {
    p.SetClamped(c.in);
    EXPECT_EQ(p.Value(), c.out) << "in " << c.in;
  }
  // NaN counts as 0.0, which itself is clamped into a range that excludes it.
  IPluginParameter q;
  q.SetupContinuous("Attack", 10.0, 1.0, 100.0, 0.1, "ms");
  q.SetClamped(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(q.Value(), 1.0);
}

TEST(Parameter, IntegerDisplayTruncatesAndSaturates) {
  IPluginParameter p;
  // A step of 1.0 gives precision 0 and so selects the integer display; the huge range leaves room
  // for values beyond 32 bits.
  p.SetupContinuous("Slope", 2.0, -1e300, 1e300, 1.0, "");
  struct Case {
    double v;
    const char* text;
  };
  // Decimals are dropped toward zero, so 2.9 shows 2, -2.7 shows -2 and -0.5 shows 0 without a
  // sign. Larger magnitudes stop at the 32-bit limits, because converting an out-of-range double
  // to an integer is undefined in C++.
  const Case cases[] = {{2.7, "2"},
                        {2.9, "2"},
                        {-0.5, "0"},
                        {-2.7, "-2"},
                        {1e12, "2147483647"},
                        {-1e12, "-2147483648"},
                        {std::numeric_limits<double>::infinity(), "2147483647"},
                        {std::numeric_limits<double>::quiet_NaN(), "0"}};
  for (const Case& c : cases) EXPECT_EQ(Format(p, c.v), c.text) << "v " << c.v;
  // Decimals round as formatted output does.
  IPluginParameter d;
  d.SetupContinuous("d", 0.0, -10.0, 10.0, 0.01, "");
  EXPECT_EQ(Format(d, 1.005), "1.00");  // 1.005 is below 1.005 in binary
  EXPECT_EQ(Format(d, -2.345678), "-2.35");
}

TEST(Parameter, FormattingNeverOverrunsASmallBuffer) {
  IPluginParameter p;
  p.SetupContinuous("big", 0.0, 0.0, 1e300, 0.001, "");
  // 1e300 needs over 300 characters; the text is cut to 7 so that the terminator still fits.
  char out[8];
  p.FormatValue(1e300, false, true, out, sizeof out);
  EXPECT_EQ(std::string(out).size(), 7u);
}

TEST(Parameter, DisplayTextsNegationAndParsing) {
  IPluginParameter list;
  list.SetupList("Mode", 3, 0);
  list.AddDisplayText(0, "off");
  list.AddDisplayText(1, "");
  list.AddDisplayText(1, "never used");
  list.AddDisplayText(2, "fast");
  EXPECT_EQ(Format(list, 0.0), "off");
  // 2.6 finds the text stored for 2, so the look-up goes by the whole part.
  EXPECT_EQ(Format(list, 2.6), "fast");
  EXPECT_EQ(Format(list, 1.0), "1") << "an empty first match stops the search";
  EXPECT_STREQ(list.UnitForDisplay(), "");
  char current[32];
  list.FormatCurrentValue(current, sizeof current);
  EXPECT_STREQ(current, "0") << "the current value ignores display texts";
  int32_t found = -1;
  EXPECT_TRUE(list.LookUpDisplayText("fast", found));
  EXPECT_EQ(found, 2);
  EXPECT_FALSE(list.LookUpDisplayText("Fast", found));
  EXPECT_EQ(list.ParseValueText("fast"), 2.0);
  // "2" is not among the stored texts, so it gives the fallback 0.0 even though 2 is a legal
  // value.
  EXPECT_EQ(list.ParseValueText("2"), 0.0) << "list kinds only look texts up";

  IPluginParameter gain;
  gain.SetupContinuous("Cut", 3.0, 0.0, 20.0, 0.1, "dB");
  gain.SetNegateDisplay(true);
  // Negation changes the text only; the value passed in stays 3.0.
  EXPECT_EQ(Format(gain, 3.0), "-3.0");
  EXPECT_STREQ(gain.UnitForDisplay(), "dB");
  // Leading blanks and the trailing unit are ignored, and the sign is flipped back so that a
  // displayed text returns its stored value.
  EXPECT_DOUBLE_EQ(gain.ParseValueText("  -4.5dB"), 4.5);
  EXPECT_EQ(gain.ParseValueText("loud"), 0.0);
  // 1e1 reads as 10 and flips to -10, outside the range 0..20: parsing does not clamp, so whoever
  // stores the result must.
  EXPECT_DOUBLE_EQ(gain.ParseValueText("1e1"), -10.0);
}

}  // namespace
