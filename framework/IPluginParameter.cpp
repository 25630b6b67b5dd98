#include "framework/IPluginParameter.h"
#include "framework/FixedText.h"
#include "framework/TextScan.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Optional spaces, a finite number, optional spaces, the unit (optional, any
// case), optional spaces, nothing else.
bool IsTypedNumber(const char* text, const char* unit) {
  const char* p = SkipSpaces(text);
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  if (end == p || !std::isfinite(v)) return false;
  p = SkipSpaces(end);
  if (unit != nullptr && unit[0] != '\0')
    if (const char* after = SkipWord(p, unit)) p = SkipSpaces(after);
  return *p == '\0';
}

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
int32_t TruncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Hosts keep normalised values in single precision, so a whole number can
// arrive a hair below itself (Slope 7 as 6.9999998). A magnitude within a
// relative 1e-6 below a multiple of 10^-decimals counts as that multiple;
// anything further below keeps the usual truncation or rounding.
double SnapToShownStep(double v, int32_t decimals) {
  if (!std::isfinite(v)) return v;
  const double scale = std::pow(10.0, decimals);
  const double m = std::fabs(v) * scale;
  const double whole = std::ceil(m);
  if (whole > m && whole - m <= 1e-6 * whole) return std::copysign(whole / scale, v);
  return v;
}

// "-0", "-0.0": a value that shows as zero shows without a sign.
void DropNegativeZero(char* text) {
  if (text[0] != '-') return;
  for (const char* p = text + 1; *p != '\0'; ++p)
    if (*p != '0' && *p != '.') return;
  std::memmove(text, text + 1, std::strlen(text));
}

}  // namespace

void IPluginParameter::SetupContinuous(const char* paramName, double defaultVal, double minVal, double maxVal,
                                       double stepVal, const char* unit, double curve) {
  if (kind == kParamNotSet) kind = kParamContinuous;
  CopyText(name, sizeof name, paramName);
  CopyText(unitLabel, sizeof unitLabel, unit);
  group[0] = '\0';
  minValue = minVal;
  SetValue(defaultVal);
  defaultValue = defaultVal;
  maxValue = maxVal > minVal + stepVal ? maxVal : minVal + stepVal;
  step = stepVal;
  displayPrecision = 0;
  // Decimals needed to show one step; steps with no finite decimal form stop at 6.
  double s = stepVal;
  while (s != std::floor(s) && displayPrecision < 6) {
    s *= 10.0;
    ++displayPrecision;
  }
  if (curve != 0.0) curveExponent = curve;
}

void IPluginParameter::SetupStepped(const char* paramName, double defaultVal, double minVal, double maxVal,
                                    double stepVal, const char* unit) {
  if (kind == kParamNotSet) kind = kParamStepped;
  SetupContinuous(paramName, defaultVal, minVal, maxVal, stepVal, unit, 0.0);
}

void IPluginParameter::SetupList(const char* paramName, int32_t count, int32_t defaultVal,
                                 ParamKind listKind) {
  kind = (listKind == kParamEnum) ? kParamEnum : kParamList;
  double top = count > 1 ? static_cast<double>(count - 1) : 1.0;
  SetupContinuous(paramName, defaultVal, 0.0, top, 1.0, "", 0.0);
}

void IPluginParameter::AddDisplayText(int32_t forValue, const char* text) {
  DisplayText entry;
  entry.value = forValue;
  CopyText(entry.text, sizeof entry.text, text);
  displayTexts.push_back(entry);
}

void IPluginParameter::SetGroup(const char* text) { CopyText(group, sizeof group, text); }

void IPluginParameter::SetClamped(double plain) {
  if (std::isnan(plain)) plain = 0.0;
  if (plain < minValue)
    plain = minValue;
  else if (plain > maxValue)
    plain = maxValue;
  SetValue(plain);
}

void IPluginParameter::SetFromNormalized(double normalized) {
  // Hosts must send 0..1; anything else (NaN included) is pulled into that range
  // so the curve cannot produce a value outside the parameter or a NaN.
  if (!(normalized >= 0.0)) normalized = 0.0;
  if (normalized > 1.0) normalized = 1.0;
  double v = minValue + std::pow(normalized, curveExponent) * (maxValue - minValue);
  if (kind != kParamContinuous && step > 0.0) v = std::floor(v / step + 0.5) * step;
  SetValue(v < maxValue ? v : maxValue);
}

double IPluginParameter::FromNormalized(double normalized) const {
  return minValue + std::pow(normalized, curveExponent) * (maxValue - minValue);
}

double IPluginParameter::ToNormalized(double plain) const {
  double p = plain;
  if (!(p >= minValue))
    p = minValue;  // NaN included
  else if (p > maxValue)
    p = maxValue;
  // A record set up with no step and no range has one position only.
  if (!(maxValue > minValue)) return 0.0;
  return std::pow((p - minValue) / (maxValue - minValue), 1.0 / curveExponent);
}

void IPluginParameter::FormatNumber(double v, char* out, size_t outSize) const {
  if (negateDisplay) v = -v;
  v = SnapToShownStep(v, displayPrecision);
  if (displayPrecision == 0)
    std::snprintf(out, outSize, "%d", static_cast<int>(TruncateToInt(v)));
  else
    std::snprintf(out, outSize, "%.*f", static_cast<int>(displayPrecision), v);
  DropNegativeZero(out);
}

void IPluginParameter::FormatValue(double v, bool isNormalized, bool useDisplayTexts, char* out,
                                   size_t outSize) const {
  if (!out || outSize == 0) return;
  out[0] = '\0';
  if (isNormalized) v = FromNormalized(v);
  if (useDisplayTexts && !displayTexts.empty()) {
    int32_t k = TruncateToInt(SnapToShownStep(v, 0));
    for (const DisplayText& entry : displayTexts) {
      if (entry.value != k) continue;
      if (entry.text[0] != '\0') {
        CopyText(out, outSize, entry.text);
        return;
      }
      break;
    }
  }
  FormatNumber(v, out, outSize);
}

void IPluginParameter::FormatCurrentValue(char* out, size_t outSize) const {
  if (!out || outSize == 0) return;
  out[0] = '\0';
  FormatNumber(Value(), out, outSize);
}

const char* IPluginParameter::UnitForDisplay() const {
  int32_t k = TruncateToInt(Value());
  for (const DisplayText& entry : displayTexts) {
    if (entry.value == k) return entry.text[0] != '\0' ? "" : unitLabel;
  }
  return unitLabel;
}

bool IPluginParameter::LookUpDisplayText(const char* text, int32_t& outValue) const {
  if (!text) return false;
  for (const DisplayText& entry : displayTexts) {
    if (std::strcmp(entry.text, text) == 0) {
      outValue = entry.value;
      return true;
    }
  }
  return false;
}

double IPluginParameter::ParseValueText(const char* text) const {
  if (!text) return 0.0;
  if (kind == kParamEnum || kind == kParamList) {
    int32_t v = 0;
    return LookUpDisplayText(text, v) ? static_cast<double>(v) : 0.0;
  }
  double v = std::strtod(text, nullptr);
  return negateDisplay ? -v : v;
}

bool IPluginParameter::TextToValue(const char* text, double& plain) const {
  if (!text) return false;
  double v = 0.0;
  int32_t listed = 0;
  if (kind == kParamEnum || kind == kParamList) {
    if (!LookUpDisplayText(text, listed)) return false;
    v = listed;
  } else if (LookUpDisplayText(SkipSpaces(text), listed)) {
    v = listed;
  } else {
    if (!IsTypedNumber(text, UnitLabel())) return false;
    v = ParseValueText(SkipSpaces(text));
  }
  if (std::isnan(v)) return false;
  plain = v;
  return true;
}

const DisplayText* IPluginParameter::DisplayTextAt(int32_t i) const {
  if (i < 0 || i >= DisplayTextCount()) return nullptr;
  return &displayTexts[static_cast<size_t>(i)];
}
