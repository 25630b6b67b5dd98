/*
 * Builds the ordered port list of a plug-in from its parameters and its definition. A port's
 * position in the returned vector is its LV2 index, while its own index field counts within its
 * kind. Parameters must stay first and in order, because callers use a parameter's index directly
 * as a port index. Units are kept as the plug-in's labels here and turned into URIs by a separate
 * call.
 */
#include "framework/lv2/Lv2Ports.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include <lv2/units/units.h>

#include "framework/IPluginCore.h"

namespace {

Lv2Port MakePort(Lv2PortKind kind, int32_t index, std::string symbol, std::string name) {
  Lv2Port p;
  p.kind = kind;
  p.index = index;
  p.symbol = std::move(symbol);
  p.name = std::move(name);
  return p;
}

// "in", or "in_l"/"in_r" for two channels, or "in_1".. for more.
void AddAudio(std::vector<Lv2Port>& ports, Lv2PortKind kind, int32_t first, int32_t count, const char* symbol,
              const char* name) {
  // A count of 0 adds no ports, and a single channel keeps the bare symbol and name.
  for (int32_t c = 0; c < count; ++c) {
    Lv2Port p = MakePort(kind, first + c, symbol, name);
    if (count == 2) {
      p.symbol += c == 0 ? "_l" : "_r";
      p.name += c == 0 ? " left" : " right";
    } else if (count > 2) {
      p.symbol += "_" + std::to_string(c + 1);
      p.name += " " + std::to_string(c + 1);
    }
    ports.push_back(std::move(p));
  }
}

bool IsOffOn(const IPluginParameter& param) {
  if (param.DisplayTextCount() != 2) return false;
  for (int32_t k = 0; k < 2; ++k) {
    const DisplayText* t = param.DisplayTextAt(k);
    // Order, values and exact spelling all count: entry 0 must be 0 "Off" and entry 1 must be 1
    // "On". "OFF" makes the list an ordinary choice.
    if (t->value != k || std::strcmp(t->text, k == 0 ? "Off" : "On") != 0) return false;
  }
  return true;
}

}  // namespace

// Traced on "2nd Gain (dB)": the space, and the space with its bracket, each become one
// underscore, the closing bracket adds nothing, and the leading digit brings the prefix, giving
// "p_2nd_gain_db". A null title gives "p_".
std::string Lv2Symbol(const char* title) {
  std::string out;
  bool gap = false;
  for (const char* c = title; c && *c; ++c) {
    // The character functions are undefined for negative values, which a plain char may hold for
    // non-ASCII bytes.
    const auto u = static_cast<unsigned char>(*c);
    if (std::isalnum(u)) {
      // The underscore is written only when another kept character follows, so none leads, trails
      // or doubles.
      if (gap && !out.empty()) out += '_';
      out += static_cast<char>(std::tolower(u));
      gap = false;
    } else {
      gap = true;
    }
  }
  // An LV2 symbol may be neither empty nor start with a digit.
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out.insert(0, "p_");
  return out;
}

std::string Lv2UnitUri(const std::string& label) {
  struct Entry {
    const char* label;
    const char* uri;
  };
  static const Entry kUnits[] = {{"ms", LV2_UNITS__ms}, {"s", LV2_UNITS__s},     {"dB", LV2_UNITS__db},
                                 {"Hz", LV2_UNITS__hz}, {"kHz", LV2_UNITS__khz}, {"%", LV2_UNITS__pc}};
  // The match is exact and case-sensitive, so "hz" finds no unit.
  for (const Entry& e : kUnits)
    if (label == e.label) return e.uri;
  return "";
}

std::vector<Lv2Port> Lv2PortLayout(const Lv2PluginDefinition& def, const IPluginCore& plug) {
  std::vector<Lv2Port> ports;
  for (int32_t i = 0; i < plug.ParamCount(); ++i) {
    const IPluginParameter* param = plug.ParamAt(i);
    // The symbol comes from the name, so renaming a parameter also changes the symbol that presets
    // refer to it by.
    Lv2Port p = MakePort(Lv2PortKind::kParameter, i, Lv2Symbol(param->Name()), param->Name());
    p.minimum = static_cast<float>(param->MinValue());
    p.maximum = static_cast<float>(param->MaxValue());
    p.defaultValue = static_cast<float>(param->DefaultValue());
    p.unit = param->UnitLabel();
    const ParamKind kind = param->Kind();
    if (kind == kParamEnum || kind == kParamList) {
      p.integer = true;
      // A list of two entries, 0 "Off" and 1 "On", is a switch; any other a choice.
      p.toggled = param->MinValue() == 0.0 && param->MaxValue() == 1.0 && IsOffOn(*param);
      p.enumeration = !p.toggled;
    } else if (kind == kParamStepped) {
      // Both must be whole for every value to be whole: minimum 1 with step 2 qualifies, but
      // minimum 0.5 with step 1 gives 0.5, 1.5 and so on.
      p.integer =
          param->Step() == std::floor(param->Step()) && param->MinValue() == std::floor(param->MinValue());
    }
    // The texts a number shows at some values ("-inf") label those values too.
    for (int32_t k = 0; k < param->DisplayTextCount(); ++k) {
      const DisplayText* t = param->DisplayTextAt(k);
      p.scalePoints.push_back({static_cast<float>(t->value), t->text});
    }
    ports.push_back(std::move(p));
  }
  // The range stays at Lv2Port's own 0 to 1, and the default of 1 means processing unless the host
  // says otherwise.
  Lv2Port enabled = MakePort(Lv2PortKind::kEnabled, 0, "enabled", "Enabled");
  enabled.defaultValue = 1.0f;
  enabled.integer = true;
  enabled.toggled = true;
  ports.push_back(std::move(enabled));
  AddAudio(ports, Lv2PortKind::kAudioIn, 0, def.audioInputs, "in", "Input");
  AddAudio(ports, Lv2PortKind::kSidechainIn, 0, def.sidechainInputs, "sidechain", "Sidechain");
  AddAudio(ports, Lv2PortKind::kAudioOut, 0, def.audioOutputs, "out", "Output");
  for (int32_t k = 0; k < def.outputControlCount; ++k) {
    const Lv2OutputControl& c = def.outputControls[k];
    Lv2Port p = MakePort(Lv2PortKind::kControlOut, k, c.symbol, c.name);
    p.minimum = c.minimum;
    p.maximum = c.maximum;
    p.defaultValue = c.defaultValue;
    p.unit = c.unit;
    p.integer = p.toggled = c.toggled;
    ports.push_back(std::move(p));
  }
  // Comes last, so declaring a latency port moves no other port's index.
  if (def.latencyPort) {
    Lv2Port p = MakePort(Lv2PortKind::kLatency, 0, "latency", "Latency");
    p.maximum = 192000.0f;
    p.integer = true;
    ports.push_back(std::move(p));
  }
  return ports;
}
