#include <algorithm>
#include <cmath>
#include <cstring>

#include "cli/CommandLine.h"
#include "cli/MonoExpander.h"

namespace OruCli {

namespace {

// Byte order is fixed to little-endian whatever the machine.
void PutLe64(std::vector<std::uint8_t>& out, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
}

double GetLe64(const std::uint8_t* p) {
  std::uint64_t bits = 0;
  for (int b = 7; b >= 0; --b) bits = (bits << 8) | p[b];
  double v = 0.0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

std::vector<std::uint8_t> EncodeState(const ExpanderState& state) {
  std::vector<std::uint8_t> out;
  out.reserve(kStateBytes);
  for (double v : state.values) PutLe64(out, v);
  const std::uint32_t word = state.bypassed ? 1u : 0u;
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
  return out;
}

bool DecodeState(const std::vector<std::uint8_t>& bytes, ExpanderState& state) {
  if (bytes.size() != kStateBytes) return false;
  for (int i = 0; i < kParamCount; ++i) state.values[i] = GetLe64(bytes.data() + 8 * i);
  std::uint32_t word = 0;
  for (int b = 3; b >= 0; --b) word = (word << 8) | bytes[static_cast<std::size_t>(40 + b)];
  state.bypassed = word != 0;
  return true;
}

std::string OutOfRange(const ExpanderState& state, const ParameterList& params) {
  std::string line;
  for (int i = 0; i < kParamCount; ++i) {
    // The state holds the values in the order of the parameters' IDs.
    const auto p = std::find_if(params.begin(), params.end(), [&](const ModuleParameter& m) {
      return m.id == static_cast<std::uint32_t>(i);
    });
    if (p == params.end()) continue;
    const double v = state.values[i];
    if (v >= p->minValue && v <= p->maxValue) continue;
    const std::string unit = p->unit.empty() ? "" : " " + p->unit;
    line += (line.empty() ? "" : ", ") + p->title + " ";
    if (std::isnan(v))
      line += "is not a number";
    else
      line += FormatNumber(v) + unit + " -> " + FormatNumber(std::clamp(v, p->minValue, p->maxValue)) + unit;
  }
  return line;
}

}  // namespace OruCli
