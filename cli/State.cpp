/*
 * Converts the plug-in's parameter values and bypass flag to and from bytes, and describes values
 * outside their ranges. Two layouts exist, chosen by the state's tagged flag: a fixed record of
 * values in ID order, and a tagged one that stores an ID beside each value. Decoding tries the
 * tagged layout first and falls back to the fixed one, which is recognised by its size alone.
 */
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
  // Starts at the highest byte, so p[0] ends up lowest. Reads 8 bytes unchecked; callers verify
  // the size first.
  for (int b = 7; b >= 0; --b) bits = (bits << 8) | p[b];
  double v = 0.0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
}

std::uint32_t GetLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Layout: 4 bytes of magic, version, count, then 12 bytes per entry (ID and value) and a bypass
// word. Three entries take 12 + 36 + 4 = 52 bytes.
bool DecodeTagged(const std::vector<std::uint8_t>& bytes, ExpanderState& state) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), kTaggedMagic, 4) != 0) return false;
  if (GetLe32(bytes.data() + 4) != 1) return false;
  // Held in 64 bits so that 12 * count cannot wrap: in 32 bits a count of 357913942 would come out
  // as 8 and pass for a tiny record.
  const std::uint64_t count = GetLe32(bytes.data() + 8);
  if (bytes.size() != 12 + 12 * count + 4) return false;
  ExpanderState s;
  // Must be set before the loop, since SetValue otherwise writes to the fixed array. A repeated ID
  // keeps its last value.
  s.tagged = true;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* at = bytes.data() + 12 + 12 * i;
    s.SetValue(GetLe32(at), GetLe64(at + 4));
  }
  s.bypassed = GetLe32(bytes.data() + bytes.size() - 4) != 0;
  state = std::move(s);
  return true;
}

}  // namespace

std::optional<double> ExpanderState::Value(std::uint32_t id) const {
  if (!tagged)
    return id < static_cast<std::uint32_t>(kParamCount) ? std::optional<double>(values[id]) : std::nullopt;
  for (const auto& v : byId)
    if (v.first == id) return v.second;
  return std::nullopt;
}

// In a fixed state an ID past the end is ignored; in a tagged one an unknown ID is appended, so
// entries are encoded in the order they were first set.
void ExpanderState::SetValue(std::uint32_t id, double value) {
  if (!tagged) {
    if (id < static_cast<std::uint32_t>(kParamCount)) values[id] = value;
    return;
  }
  for (auto& v : byId)
    if (v.first == id) {
      v.second = value;
      return;
    }
  byId.emplace_back(id, value);
}

std::vector<std::uint8_t> EncodeState(const ExpanderState& state) {
  std::vector<std::uint8_t> out;
  if (state.tagged) {
    out.assign(kTaggedMagic, kTaggedMagic + 4);
    PutLe32(out, 1);
    PutLe32(out, static_cast<std::uint32_t>(state.byId.size()));
    for (const auto& v : state.byId) {
      PutLe32(out, v.first);
      PutLe64(out, v.second);
    }
    PutLe32(out, state.bypassed ? 1u : 0u);
    return out;
  }
  out.reserve(kStateBytes);
  for (double v : state.values) PutLe64(out, v);
  const std::uint32_t word = state.bypassed ? 1u : 0u;
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
  return out;
}

// On false the caller's state is unchanged. Values are not checked against their ranges here;
// OutOfRange reports those.
bool DecodeState(const std::vector<std::uint8_t>& bytes, ExpanderState& state) {
  if (DecodeTagged(bytes, state)) return true;
  if (bytes.size() != kStateBytes) return false;
  state.tagged = false;
  state.byId.clear();
  for (int i = 0; i < kParamCount; ++i) state.values[i] = GetLe64(bytes.data() + 8 * i);
  std::uint32_t word = 0;
  // The bypass word follows five 8-byte values, hence offset 40, which is tied to the number of
  // values.
  for (int b = 3; b >= 0; --b) word = (word << 8) | bytes[static_cast<std::size_t>(40 + b)];
  state.bypassed = word != 0;
  return true;
}

std::string OutOfRange(const ExpanderState& state, const ParameterList& params) {
  std::string line;
  std::vector<std::pair<std::uint32_t, double>> held = state.byId;
  if (!state.tagged)
    // The fixed record holds the values in the order of the parameters' IDs.
    for (int i = 0; i < kParamCount; ++i) held.emplace_back(static_cast<std::uint32_t>(i), state.values[i]);
  for (const auto& entry : held) {
    const std::uint32_t id = entry.first;
    const double v = entry.second;
    const auto p =
        std::find_if(params.begin(), params.end(), [id](const ModuleParameter& m) { return m.id == id; });
    if (p == params.end()) continue;
    // NaN fails both comparisons and so falls through to be reported. With a range of -80 to 0, a
    // value of -90 is listed as going to -80.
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
