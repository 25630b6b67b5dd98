// The gate's sixteen parameters, declared once: title, kind, range, default,
// step, unit, curve and the entries of a list. IDs are the indexes and never
// change; new parameters go at the end. The five factory presets follow.
#pragma once

#include <cstdint>

namespace OruGateParams {

enum Index : int32_t {
  kThreshold = 0,
  kHysteresis,
  kRange,
  kAttack,
  kHold,
  kRelease,
  kLookahead,
  kDetector,
  kKey,
  kKeyHighPass,
  kKeyLowPass,
  kKeyListen,
  kMode,
  kStereoLink,
  kMix,
  kOutput,
  kCount
};

// List entries in order; the value is the entry's index.
enum Detector : int32_t { kPeak = 0, kRms = 1 };
enum Key : int32_t { kInternal = 0, kExternal = 1 };
enum Mode : int32_t { kGate = 0, kDuck = 1 };

constexpr double kSilentRange = -100.0;     // shown as "-inf": the closed gate is silent
constexpr double kLongestLookahead = 10.0;  // ms; the delay line is sized for it

struct ParamDef {
  const char* name;
  double defaultValue;
  double minValue;
  double maxValue;
  double step;  // decimals shown; lists step by 1
  const char* unit;
  double curveExponent;        // exponent 2: half travel gives a quarter of the range
  const char* const* entries;  // a list's texts, or none for a number
  int32_t entryCount;
};

inline constexpr const char* kDetectorTexts[] = {"Peak", "RMS"};
inline constexpr const char* kKeyTexts[] = {"Internal", "External"};
inline constexpr const char* kOffOnTexts[] = {"Off", "On"};
inline constexpr const char* kModeTexts[] = {"Gate", "Duck"};

inline constexpr ParamDef kParamDefs[kCount] = {
    {"Threshold", -40.0, -80.0, 0.0, 0.1, "dB", 1.0, nullptr, 0},
    {"Hysteresis", 3.0, 0.0, 20.0, 0.1, "dB", 1.0, nullptr, 0},
    {"Range", -80.0, kSilentRange, 0.0, 0.1, "dB", 1.0, nullptr, 0},
    {"Attack", 0.5, 0.01, 100.0, 0.01, "ms", 3.0, nullptr, 0},
    {"Hold", 50.0, 0.0, 2000.0, 1.0, "ms", 2.0, nullptr, 0},
    {"Release", 150.0, 1.0, 5000.0, 1.0, "ms", 3.0, nullptr, 0},
    {"Lookahead", 0.0, 0.0, kLongestLookahead, 0.01, "ms", 1.0, nullptr, 0},
    {"Detector", kPeak, 0.0, 1.0, 1.0, "", 1.0, kDetectorTexts, 2},
    {"Key", kInternal, 0.0, 1.0, 1.0, "", 1.0, kKeyTexts, 2},
    {"Key high-pass", 20.0, 20.0, 2000.0, 1.0, "Hz", 3.0, nullptr, 0},
    {"Key low-pass", 20000.0, 1000.0, 20000.0, 1.0, "Hz", 2.0, nullptr, 0},
    {"Key listen", 0, 0.0, 1.0, 1.0, "", 1.0, kOffOnTexts, 2},
    {"Mode", kGate, 0.0, 1.0, 1.0, "", 1.0, kModeTexts, 2},
    {"Stereo link", 100.0, 0.0, 100.0, 0.1, "%", 1.0, nullptr, 0},
    {"Mix", 100.0, 0.0, 100.0, 0.1, "%", 1.0, nullptr, 0},
    {"Output", 0.0, -24.0, 24.0, 0.1, "dB", 1.0, nullptr, 0},
};

// The read-only meter: the block's deepest gain reduction, 0 (none) down to -100 dB.
constexpr uint32_t kGainReductionId = 0x67726564;  // "gred"
constexpr double kGainReductionFloor = -100.0;

struct Preset {
  const char* name;
  double values[kCount];
};

// One per use; "Default" is every parameter at its default.
inline constexpr int32_t kPresetCount = 5;
inline constexpr Preset kPresets[kPresetCount] = {
    //                      Thr   Hys  Range  Att   Hold  Rel   Look Det   Key        HP     LP       Lis Mode
    //                      Link   Mix    Out
    {"Default",
     {-40.0, 3.0, -80.0, 0.5, 50.0, 150.0, 0.0, kPeak, kInternal, 20.0, 20000.0, 0, kGate, 100.0, 100.0,
      0.0}},
    {"Drums tight",
     {-30.0, 6.0, -80.0, 0.05, 15.0, 60.0, 1.0, kPeak, kInternal, 60.0, 12000.0, 0, kGate, 100.0, 100.0,
      0.0}},
    {"Vocal gentle",
     {-45.0, 4.0, -15.0, 2.0, 80.0, 250.0, 0.0, kRms, kInternal, 80.0, 20000.0, 0, kGate, 100.0, 100.0, 0.0}},
    {"Podcast",
     {-50.0, 6.0, -25.0, 1.0, 150.0, 300.0, 0.0, kRms, kInternal, 100.0, 8000.0, 0, kGate, 100.0, 100.0,
      0.0}},
    {"Duck under voice",
     {-35.0, 3.0, -12.0, 5.0, 200.0, 400.0, 0.0, kRms, kExternal, 100.0, 8000.0, 0, kDuck, 100.0, 100.0,
      0.0}},
};

}  // namespace OruGateParams
