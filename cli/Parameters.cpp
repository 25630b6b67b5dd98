/*
 * Links what a user types to what the module reports: titles become option names, names are looked
 * up, and text becomes a plain value checked against range and steps. The functions keep no state
 * and work on the descriptions passed in.
 */
#include "cli/Parameters.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "cli/CommandLine.h"

namespace OruCli {

namespace {

std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// A run of other characters becomes one dash, with none at either end. A title without letters or
// digits gives an empty name, which HasNamedOption turns down.
std::string OptionName(const std::string& title) {
  std::string out;
  for (char c : title) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      out += static_cast<char>(std::tolower(u));
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

bool HasNamedOption(const ModuleParameter& p) {
  return !p.bypass && !p.programChange && !p.readOnly && !OptionName(p.title).empty();
}

// The first match wins. The pointer leads into params and lasts no longer than that list is left
// unchanged.
const ModuleParameter* FindParameter(const ParameterList& params, const std::string& name) {
  const std::string wanted = Lower(name);
  for (const ModuleParameter& p : params)
    if (Lower(p.title) == wanted || OptionName(p.title) == wanted) return &p;
  return nullptr;
}

std::string RangeText(const ModuleParameter& p) {
  return FormatNumber(p.minValue) + ".." + FormatNumber(p.maxValue) + (p.unit.empty() ? "" : " " + p.unit);
}

std::string EntriesText(const ModuleParameter& p) {
  std::string text;
  for (const std::string& e : p.entries) text += (text.empty() ? "" : "|") + Lower(e);
  return text;
}

double CheckedValue(const ModuleParameter& p, const std::string& option, const std::string& text) {
  // Entry k lies k steps up the range: over 0..2 with stepCount 2, the middle of three entries is
  // 1. The lower bound of 1 keeps a stepCount of 0 from dividing by zero.
  for (std::size_t k = 0; k < p.entries.size(); ++k)
    if (Lower(p.entries[k]) == Lower(text))
      return p.minValue + (p.maxValue - p.minValue) * static_cast<double>(k) / std::max(p.stepCount, 1);
  // Text that starts like a number goes on to the numeric path, so a list also takes plain values.
  if (!p.entries.empty() && !std::isdigit(static_cast<unsigned char>(text.empty() ? 'x' : text[0])) &&
      text[0] != '-' && text[0] != '.' && text[0] != '+')
    throw UsageError("--" + option + ": '" + text + "' is not one of " + EntriesText(p));
  const double v = ParseNumber(option, text);
  // The ends come through the module's curve; a last-bit difference there
  // must not refuse the end a user types.
  const double slack = 1e-12 * std::fabs(p.maxValue - p.minValue);
  if (!(v >= p.minValue - slack && v <= p.maxValue + slack))
    // The value as typed: rounded for display, 100.0000001 would read "100".
    throw UsageError("--" + option + ": " + text + " is out of range " + RangeText(p));
  const double plain = std::clamp(v, p.minValue, p.maxValue);
  if (p.stepCount > 0 && p.maxValue > p.minValue) {
    // Over 0..10 with stepCount 5, 4 gives 2 and passes, while 3 gives 1.5 and is refused.
    const double steps = (plain - p.minValue) / (p.maxValue - p.minValue) * p.stepCount;
    if (std::fabs(steps - std::round(steps)) > 1e-9)
      throw UsageError("--" + option + ": " + text + " is between steps (" + RangeText(p) + " in steps of " +
                       FormatNumber((p.maxValue - p.minValue) / p.stepCount) + ")");
  }
  return plain;
}

}  // namespace OruCli
