// One automatable control of a plug-in: its current plain value (in its own
// unit), range, step, curve and texts, and the rules that turn values into
// display text and back. Hosts and knobs speak normalised values in 0..1;
//   plain = minValue + normalised^curveExponent * (maxValue - minValue).
// The record has no lock of its own: writers hold the plug-in's lock, except the
// controller-side set from the host; `value` is atomic so readers on other
// threads always see a whole double.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Kind codes; every kind but continuous snaps values to the step.
enum ParamKind : int32_t {
  kParamNotSet = 0,
  kParamEnum = 1,     // list kind
  kParamStepped = 2,  // numeric, snapped to the step
  kParamList = 3,     // list kind
  kParamContinuous = 4,
};

constexpr size_t kParamTextSize = 32;  // name, unit and group fields, NUL included

// A text shown instead of a particular (integer) value.
struct DisplayText {
  int32_t value = 0;
  char text[kParamTextSize] = {};
};

class IPluginParameter {
public:
  IPluginParameter() = default;
  IPluginParameter(const IPluginParameter&) = delete;
  IPluginParameter& operator=(const IPluginParameter&) = delete;

  // [main thread; allocates nothing] value and default become defaultVal; a
  // range narrower than one step is widened to one step; the step decides the
  // decimals shown; a curve of 0.0 keeps the current exponent.
  void SetupContinuous(const char* paramName, double defaultVal, double minVal, double maxVal, double stepVal,
                       const char* unit, double curve = 1.0);
  // [main thread] the same for the stepped numeric kind.
  void SetupStepped(const char* paramName, double defaultVal, double minVal, double maxVal, double stepVal,
                    const char* unit);
  // [main thread] a list kind with `count` entries 0..count-1 (texts added with AddDisplayText).
  void SetupList(const char* paramName, int32_t count, int32_t defaultVal, ParamKind listKind = kParamList);
  // [main thread; allocates]
  void AddDisplayText(int32_t forValue, const char* text);
  void SetCurveExponent(double curve) { curveExponent = curve; }
  void SetGroup(const char* text);
  void SetNegateDisplay(bool negate) { negateDisplay = negate; }
  void SetAutomatable(bool on) { automatable = on; }

  // [any thread, under PlugLock] value = plain clamped into the range;
  // a NaN counts as 0.0 (clamped), so no NaN ever reaches `value`.
  void SetClamped(double plain);
  // [any thread] value from a normalised position through the curve, snapped to
  // the step for non-continuous kinds, never above maxValue.
  void SetFromNormalized(double normalized);

  // [any thread] curve only: no clamping, no rounding.
  double FromNormalized(double normalized) const;
  // [any thread] normalised position of a plain value, clamped to 0..1.
  double ToNormalized(double plain) const;

  // [any thread; no allocation] display text of v (plain, or normalised when
  // isNormalized) into out (outSize bytes, always NUL-terminated).
  void FormatValue(double v, bool isNormalized, bool useDisplayTexts, char* out, size_t outSize) const;
  // [any thread] display text of the current value, display texts not consulted.
  void FormatCurrentValue(char* out, size_t outSize) const;
  // [any thread] unit to print beside the current value (empty when a display text stands alone).
  const char* UnitForDisplay() const;
  // [any thread] first entry whose text equals text, byte for byte.
  bool LookUpDisplayText(const char* text, int32_t& outValue) const;
  // [any thread] plain value of a typed text.
  double ParseValueText(const char* text) const;
  // [any thread] A typed text as a user means it, refusing anything else:
  // a listed word (a list's entries, or a shown word such as "-inf"), or a
  // finite number with optional unit (any case) and surrounding spaces.
  // False leaves plain as it was.
  bool TextToValue(const char* text, double& plain) const;

  ParamKind Kind() const { return kind; }
  double Value() const { return value.load(std::memory_order_relaxed); }
  double MinValue() const { return minValue; }
  double MaxValue() const { return maxValue; }
  double Step() const { return step; }
  double CurveExponent() const { return curveExponent; }
  double DefaultValue() const { return defaultValue; }
  int32_t DisplayPrecision() const { return displayPrecision; }
  const char* Name() const { return name; }
  const char* UnitLabel() const { return unitLabel; }
  const char* Group() const { return group; }
  bool NegateDisplay() const { return negateDisplay; }
  bool IsAutomatable() const { return automatable; }
  int32_t DisplayTextCount() const { return static_cast<int32_t>(displayTexts.size()); }
  // Entry i in insertion order, or none outside 0..count-1.
  const DisplayText* DisplayTextAt(int32_t i) const;

private:
  void SetValue(double v) { value.store(v, std::memory_order_relaxed); }
  void FormatNumber(double v, char* out, size_t outSize) const;

  ParamKind kind = kParamNotSet;
  std::atomic<double> value{0.0};
  double minValue = 0.0;
  double maxValue = 1.0;
  double step = 1.0;
  double curveExponent = 1.0;
  double defaultValue = 0.0;
  int32_t displayPrecision = 0;
  char name[kParamTextSize] = {};
  char unitLabel[kParamTextSize] = {};
  char group[kParamTextSize] = {};
  bool negateDisplay = false;
  bool automatable = true;
  std::vector<DisplayText> displayTexts;
};
