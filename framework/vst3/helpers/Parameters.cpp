/*
 * Turns a normalised value from 0 to 1 into a plain value or a display text and back, and keeps
 * the parameters in a list. The virtual pair ToPlain and ToNormalized holds the mapping and the
 * number texts build on it, so a subclass that changes the mapping changes its texts too.
 * info.stepCount selects the branch: n steps give n + 1 positions, and 0 means continuous or, in a
 * string list, at most one entry.
 */
#include "framework/vst3/helpers/Parameters.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "framework/vst3/helpers/Vst3Support.h"

namespace Vst3 {
namespace {

double Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Discrete positions 0..steps of a normalised value.
double StepOf(double normalized, int32 steps) {
  // The steps + 1 positions get equal shares of the range. With 3 steps, 0.5 gives floor(2.0) = 2,
  // while 1.0 gives 4 and needs the cap to 3. Step 2 stored as 2 / 3 comes back as floor(2.67) =
  // 2.
  const double s = std::floor(Clamp01(normalized) * (steps + 1));
  return s > steps ? steps : s;
}

}  // namespace

Parameter::Parameter(const char* title, ParamID id, const char* units, ParamValue defaultNormalized,
                     int32 stepCount, int32 flags, UnitID unitId) {
  info.id = id;
  ToUtf16(title, info.title);
  ToUtf16(units, info.units);
  info.stepCount = stepCount < 0 ? 0 : stepCount;
  info.defaultNormalizedValue = Clamp01(defaultNormalized);
  info.unitId = unitId;
  info.flags = flags;
  valueNormalized = info.defaultNormalizedValue;
}

void Parameter::SetNormalized(ParamValue v) { valueNormalized = Clamp01(v); }

namespace {

// "-0.0" and the like read as "0.0": a value that shows as zero has no sign.
void DropNegativeZero(char* text) {
  if (text[0] != '-') return;
  for (const char* c = text + 1; *c; ++c)
    if (*c != '0' && *c != '.') return;
  // Moving strlen(text) bytes from the second character takes the terminator along, so "-0.00"
  // becomes "0.00".
  std::memmove(text, text + 1, std::strlen(text));
}

}  // namespace

void Parameter::ToString(ParamValue normalized, String128 out) const {
  char text[64];
  if (info.stepCount == 1)
    std::snprintf(text, sizeof text, "%s", normalized > 0.5 ? "On" : "Off");
  else
    std::snprintf(text, sizeof text, "%.*f", precision, ToPlain(normalized));
  DropNegativeZero(text);
  ToUtf16(text, out);
}

bool Parameter::FromString(const char16* text, ParamValue& normalized) const {
  char ascii[128];
  FromUtf16(text, ascii, sizeof ascii);
  char* end = nullptr;
  const double plain = std::strtod(ascii, &end);
  // Text without a number leaves end at the start; isfinite also turns away inf, nan and overflows
  // such as 1e999. On failure the caller's value is untouched.
  if (end == ascii || !std::isfinite(plain)) return false;
  // A number followed by anything but spaces is not a number.
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  // A virtual call, so the subclass's range applies; RangeParameter::FromString can therefore
  // forward here.
  normalized = ToNormalized(plain);
  return true;
}

ParamValue Parameter::ToPlain(ParamValue normalized) const {
  return info.stepCount > 0 ? StepOf(normalized, info.stepCount) : Clamp01(normalized);
}

ParamValue Parameter::ToNormalized(ParamValue plain) const {
  if (info.stepCount > 0) return Clamp01(plain / info.stepCount);
  return Clamp01(plain);
}

RangeParameter::RangeParameter(const char* title, ParamID id, const char* units, ParamValue minValue,
                               ParamValue maxValue, ParamValue defaultPlain, int32 stepCount, int32 flags,
                               UnitID unitId, double curveExponent)
    : Parameter(title, id, units, 0.0, stepCount, flags, unitId),
      minPlain(minValue),
      maxPlain(maxValue),
      curve(curveExponent > 0.0 && std::isfinite(curveExponent) ? curveExponent : 1.0) {
  // The base was given 0.0 because range and curve are not set until it has been constructed. Now
  // the plain default can be mapped, and the current value has to follow it.
  info.defaultNormalizedValue = ToNormalized(defaultPlain);
  valueNormalized = info.defaultNormalizedValue;
}

void RangeParameter::ToString(ParamValue normalized, String128 out) const {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", precision, ToPlain(normalized));
  DropNegativeZero(text);
  ToUtf16(text, out);
}

bool RangeParameter::FromString(const char16* text, ParamValue& normalized) const {
  return Parameter::FromString(text, normalized);
}

ParamValue RangeParameter::ToPlain(ParamValue normalized) const {
  const double n = Clamp01(normalized);
  // Stepped ranges ignore the curve. From 0 to 10 with 4 steps, 0.5 gives step 2 and 2 * 10 / 4 =
  // 5; without steps and with curve 2, 0.5 gives 0.25 * 10 = 2.5.
  if (info.stepCount > 0)
    return minPlain + StepOf(n, info.stepCount) * (maxPlain - minPlain) / info.stepCount;
  return minPlain + std::pow(n, curve) * (maxPlain - minPlain);
}

ParamValue RangeParameter::ToNormalized(ParamValue plain) const {
  // Written as a negation so that NaN limits end here as well as an empty range, which would
  // divide by zero.
  if (!(maxPlain > minPlain)) return 0.0;
  const double p = plain < minPlain ? minPlain : (plain > maxPlain ? maxPlain : plain);
  const double linear = (p - minPlain) / (maxPlain - minPlain);
  // Rounds to the nearest step: 6 in a range of 0 to 10 with 4 steps is 2.4 steps, so 2 / 4 = 0.5.
  if (info.stepCount > 0) return std::floor(linear * info.stepCount + 0.5) / info.stepCount;
  return std::pow(linear, 1.0 / curve);
}

StringListParameter::StringListParameter(const char* title, ParamID id, const char* units, int32 flags,
                                         UnitID unitId)
    : Parameter(title, id, units, 0.0, -1, flags | ParameterInfo::kIsList, unitId) {}

void StringListParameter::AppendString(const char* text) {
  strings.emplace_back(text != nullptr ? text : "");
  // Positions count from 0, hence one less than the entries. Each new entry rescales the mapping:
  // the second of two sits at 1.0, but at 0.5 once a third exists.
  info.stepCount = static_cast<int32>(strings.size()) - 1;
}

void StringListParameter::ToString(ParamValue normalized, String128 out) const {
  if (strings.empty()) {
    ToUtf16("", out);
    return;
  }
  const auto index = static_cast<size_t>(ToPlain(normalized));
  ToUtf16(strings[index < strings.size() ? index : strings.size() - 1].c_str(), out);
}

bool StringListParameter::FromString(const char16* text, ParamValue& normalized) const {
  char ascii[128];
  FromUtf16(text, ascii, sizeof ascii);
  for (size_t i = 0; i < strings.size(); ++i) {
    if (strings[i] == ascii) {
      normalized = ToNormalized(static_cast<double>(i));
      return true;
    }
  }
  return false;
}

ParamValue StringListParameter::ToPlain(ParamValue normalized) const {
  return info.stepCount > 0 ? StepOf(normalized, info.stepCount) : 0.0;
}

ParamValue StringListParameter::ToNormalized(ParamValue plain) const {
  return info.stepCount > 0 ? Clamp01(plain / info.stepCount) : 0.0;
}

Parameter* ParameterContainer::AddParameter(std::unique_ptr<Parameter> p) {
  if (!p) return nullptr;
  // Each parameter has its own allocation, so the returned pointer survives growth of the list and
  // ends with RemoveAll.
  list.push_back(std::move(p));
  return list.back().get();
}

Parameter* ParameterContainer::AtIndex(int32 index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return list[static_cast<size_t>(index)].get();
}

Parameter* ParameterContainer::ById(ParamID id) const {
  // The earliest registered parameter wins when ids repeat.
  for (const auto& p : list)
    if (p->GetInfo().id == id) return p.get();
  return nullptr;
}

}  // namespace Vst3
