// The expander's five parameters, declared once: name, range, step, unit,
// curve and how a plain value becomes the filter setting it drives. The
// constructor sets the records up from this table and ParamChanged maps values
// through it.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace OruParams {

enum Index : int32_t { kAttack = 0, kRelease, kThreshold, kSlope, kSoftness, kCount };

// A time in ms as a one-pole smoothing factor at sample rate fs. Below about
// 1.35 Hz a 1 ms factor underflows to 0, which the smoother refuses; the
// smallest positive double keeps the same (instant) response.
inline double TimeToFactor(double ms, double fs) {
  return std::fmax(std::exp(-1.0 / (ms * 0.001 * fs)), std::numeric_limits<double>::min());
}
// The detector measures power, so dB convert with 10, not 20.
inline double DbToPowerRatio(double db, double) { return std::pow(10.0, db / 10.0); }
inline double AsIs(double v, double) { return v; }
inline double PowerOfTen(double v, double) { return std::pow(10.0, v); }

struct ParamDef {
  const char* name;
  double defaultValue;
  double minValue;
  double maxValue;
  double step;
  const char* unit;
  double curveExponent;
  double (*toSetting)(double plain, double sampleRate);
};

// With the exponent 2 a knob at half travel gives a quarter of the range.
inline constexpr ParamDef kParamDefs[kCount] = {
    {"Attack", 10.0, 1.0, 100.0, 0.1, "ms", 2.0, TimeToFactor},
    {"Release", 10.0, 1.0, 100.0, 0.1, "ms", 2.0, TimeToFactor},
    {"Threshold", 0.0, -60.0, 0.0, 0.1, "dB", 2.0, DbToPowerRatio},
    {"Slope", 2.0, 1.0, 100.0, 1.0, "-", 2.0, AsIs},
    {"Softness", -2.0, -4.0, 0.0, 0.1, "-", 2.0, PowerOfTen},
};

}  // namespace OruParams
