// Parameters as the loaded module describes them to a host: the tool takes
// titles, units, ranges, defaults and steps from there, so its options, help
// and range messages follow the plug-in instead of a copy kept here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OruCli {

struct ModuleParameter {
  std::uint32_t id = 0;
  std::string title;  // as the module names it: "Threshold"
  std::string unit;   // empty when unitless
  // Plain values, read through the module's own normalised-to-plain curve.
  double minValue = 0.0;
  double maxValue = 1.0;
  double defaultValue = 0.0;
  int stepCount = 0;        // 0: continuous; else the values min + k (max - min) / stepCount
  std::string defaultText;  // the module's text for its default, without the unit
  // A list's entries as the module names them ("Peak", "RMS"), step by step;
  // empty for a number.
  std::vector<std::string> entries = {};
  bool bypass = false;  // the host's bypass switch (the tool's --bypass)
  bool programChange = false;
  bool readOnly = false;
};

using ParameterList = std::vector<ModuleParameter>;

// The option a title gives: lower case, other characters as '-' ("Knee Width" -> "knee-width").
std::string OptionName(const std::string& title);
// Parameters with an option of their own; the rest are reached through --param.
bool HasNamedOption(const ModuleParameter& p);
// By title, in any letter case, or by its option name; null when none.
const ModuleParameter* FindParameter(const ParameterList& params, const std::string& name);
// "1..100 ms".
std::string RangeText(const ModuleParameter& p);
// A list's entries as a metavar: "peak|rms"; empty for a number.
std::string EntriesText(const ModuleParameter& p);
// The plain value for the text given to `option` (named in messages, without
// dashes): a list's entry by name in any case, or a number; throws UsageError
// when it is neither, out of range or between steps.
double CheckedValue(const ModuleParameter& p, const std::string& option, const std::string& text);

}  // namespace OruCli
