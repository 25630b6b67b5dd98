// The Turtle files of an LV2 bundle, written from the plug-ins themselves:
// each is constructed, and its ports, names and factory presets are read
// from it, so the data can never drift from the code.
#include "framework/lv2/Lv2Turtle.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "framework/IPluginCore.h"
#include "framework/lv2/Lv2Ports.h"

namespace {

// Turtle prefixes hold only within one file, so this block opens each file written. A prefix used
// by any writer below must be declared here, or the file will not parse.
const char* const kPrefixes =
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The fewest decimals that read back as the same float, always with a point.
std::string Number(float v) {
  char text[64] = {};
  // Tries one decimal first and stops at the first text that reads back equal: 2 gives "2.0",
  // while 0.125 fails at one and two decimals and gives "0.125". Very large floats are whole
  // numbers and already match at one decimal, so the text fits the buffer.
  for (int decimals = 1; decimals <= 12; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(v));
    if (std::strtof(text, nullptr) == v) return text;
  }
  // Reached by values too small for twelve decimals, such as 1e-14, which would print as zero. Ten
  // significant digits are enough to restore any float.
  std::snprintf(text, sizeof text, "%.9e", static_cast<double>(v));
  return text;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Quotes and backslashes would end or alter a Turtle string, so each gets a backslash before
    // it; other bytes pass unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The last path segment of a URI: the plug-in's file stem in the bundle.
std::string Stem(const std::string& uri) { return uri.substr(uri.find_last_of('/') + 1); }

// Numbers start at 1 and follow the preset's slot, so slot 0 is "#preset-1" and uninitialised
// slots leave gaps. The manifest and presets.ttl both build the URI here, which keeps them naming
// the same preset.
std::string PresetUri(const std::string& uri, int32_t index) {
  return uri + "#preset-" + std::to_string(index + 1);
}

// Writes one port as a bracketed blank node and leaves the separator after it to the caller. Each
// statement ends in a semicolon, which Turtle permits before the closing bracket.
void WritePort(std::ostream& out, const Lv2Port& p, uint32_t index) {
  const char* direction = p.IsOutput() ? "lv2:OutputPort" : "lv2:InputPort";
  const char* type = p.IsAudio() ? "lv2:AudioPort" : "lv2:ControlPort";
  out << "  [\n    a " << direction << ", " << type << " ;\n"
      << "    lv2:index " << index << " ;\n    lv2:symbol " << Quoted(p.symbol) << " ;\n"
      << "    lv2:name " << Quoted(p.name) << " ;\n";
  // Collected first and written at the end, so that all properties form one comma-separated
  // lv2:portProperty list.
  std::vector<std::string> properties;
  // The designation, rather than the symbol, is what tells a host that this control switches
  // processing on and off.
  if (p.kind == Lv2PortKind::kEnabled) out << "    lv2:designation lv2:enabled ;\n";
  if (p.kind == Lv2PortKind::kLatency) {
    out << "    lv2:designation lv2:latency ;\n";
    properties.push_back("lv2:reportsLatency");
  }
  // A host may leave the key unconnected; the plug-in then keys on its input.
  if (p.kind == Lv2PortKind::kSidechainIn) {
    properties.push_back("lv2:isSideChain");
    properties.push_back("lv2:connectionOptional");
  }
  // Defaults, ranges, units and scale points describe control values, so audio ports carry none of
  // them.
  if (!p.IsAudio()) {
    out << "    lv2:default " << Number(p.defaultValue) << " ;\n    lv2:minimum " << Number(p.minimum)
        << " ;\n    lv2:maximum " << Number(p.maximum) << " ;\n";
    const std::string unit = Lv2UnitUri(p.unit);
    // A label Lv2UnitUri does not know leaves the port without a unit statement.
    if (!unit.empty()) out << "    units:unit <" << unit << "> ;\n";
    if (p.integer) properties.push_back("lv2:integer");
    if (p.enumeration) properties.push_back("lv2:enumeration");
    if (p.toggled) properties.push_back("lv2:toggled");
    // The first point opens the statement, commas join the rest and the last one closes it; an
    // empty list writes nothing at all.
    for (size_t k = 0; k < p.scalePoints.size(); ++k)
      out << (k == 0 ? "    lv2:scalePoint " : ",\n      ") << "[ rdfs:label "
          << Quoted(p.scalePoints[k].label) << " ; rdf:value " << Number(p.scalePoints[k].value) << " ]"
          << (k + 1 == p.scalePoints.size() ? " ;\n" : "");
  }
  for (size_t k = 0; k < properties.size(); ++k)
    out << (k == 0 ? "    lv2:portProperty " : ", ") << properties[k]
        << (k + 1 == properties.size() ? " ;\n" : "");
  out << "  ]";
}

// Used by both the plug-in's file and the manifest, whose UI entries must have the same URI to
// describe the same thing.
std::string UiUri(const std::string& uri) { return uri + "#ui"; }

void WritePlugin(std::ostream& out, const Lv2PluginDefinition& def, IPluginCore& plug,
                 const std::string& uiBinary) {
  // A UI is declared only when the definition can create one and the bundle has a binary for it.
  const bool hasUi = def.createUi != nullptr && !uiBinary.empty();
  const std::vector<Lv2Port> ports = Lv2PortLayout(def, plug);
  // The lowest byte is the micro version and the byte above it the minor: 0x010203 gives minor 2
  // and micro 3. Higher bits are not written.
  const int32_t version = plug.Version();
  out << kPrefixes << "<" << def.uri << ">\n"
      << "  a lv2:Plugin, lv2:" << def.pluginClass << ", doap:Project ;\n"
      << "  doap:name " << Quoted(def.name ? def.name : plug.EffectName()) << " ;\n"
      << "  doap:maintainer [ foaf:name " << Quoted(plug.VendorName()) << " ; foaf:homepage <" << def.homepage
      << "> ] ;\n"
      << "  lv2:minorVersion " << ((version >> 8) & 0xFF) << " ;\n"
      << "  lv2:microVersion " << (version & 0xFF) << " ;\n"
      << "  lv2:optionalFeature lv2:hardRTCapable, urid:map, opts:options ;\n"
      << "  opts:supportedOption bufsz:maxBlockLength ;\n";
  if (hasUi) out << "  ui:ui <" << UiUri(def.uri) << "> ;\n";
  out << "  lv2:port\n";
  // The loop position becomes lv2:index, the number the host later passes to connect a port. The
  // layout always holds the enabled port, so the list is never empty and its last entry always
  // writes the closing full stop.
  for (uint32_t i = 0; i < ports.size(); ++i) {
    WritePort(out, ports[i], i);
    out << (i + 1 == ports.size() ? " .\n" : " ,\n");
  }
  // The editor in the host's window, driven by the host's idle calls; it
  // asks for the output controls its meters show.
  if (hasUi) {
    out << "\n<" << UiUri(def.uri) << ">\n  a ui:X11UI ;\n  ui:binary <" << uiBinary << "> ;\n"
        << "  lv2:requiredFeature ui:parent, ui:idleInterface ;\n"
        << "  lv2:optionalFeature ui:resize, ui:touch ;\n";
    for (int32_t k = 0; k < def.outputControlCount; ++k)
      if (def.outputControls[k].show)
        out << "  ui:portNotification [ ui:plugin <" << def.uri << "> ; lv2:symbol "
            << Quoted(def.outputControls[k].symbol) << " ; ui:protocol ui:floatProtocol ] ;\n";
    // Ends the UI's description with the full stop, so it must follow the optional notification
    // lines.
    out << "  lv2:extensionData ui:idleInterface .\n";
  }
}

// Every initialised preset with the port values it sets; the plug-in ends at its last preset.
void WritePresets(std::ostream& out, const Lv2PluginDefinition& def, IPluginCore& plug) {
  // Parameters lead the layout, so ports[k] is the port of parameter k in the loop below.
  const std::vector<Lv2Port> ports = Lv2PortLayout(def, plug);
  for (int32_t i = 0; i < plug.PresetCount(); ++i) {
    const PluginPreset* preset = plug.PresetAt(i);
    // Recalling loads the preset into the plug-in, and the values written below are then read back
    // from its parameters. A preset that cannot be recalled is left out.
    if (!preset->initialised || !plug.RecallPreset(i)) continue;
    out << "<" << PresetUri(def.uri, i) << ">\n  a pset:Preset ;\n  lv2:appliesTo <" << def.uri << "> ;\n"
        << "  rdfs:label " << Quoted(preset->name) << " ;\n  lv2:port\n";
    for (int32_t k = 0; k < plug.ParamCount(); ++k)
      out << "    [ lv2:symbol " << Quoted(ports[static_cast<size_t>(k)].symbol) << " ; pset:value "
          << Number(static_cast<float>(plug.ParamAt(k)->Value())) << " ]"
          << (k + 1 == plug.ParamCount() ? " .\n\n" : " ,\n");
  }
}

bool WriteFile(const std::string& path, const std::string& text, std::string* error) {
  // Binary mode keeps line ends the same on every platform, and an existing file is replaced.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closed before the check because buffered text may reach the disk only now, so a full disk can
  // first show here. A file that failed to open ends in the same failed state.
  file.close();
  if (!file && error) *error = "cannot write " + path;
  return static_cast<bool>(file);
}

}  // namespace

// Makes one pass over the plug-ins, writing each one's own file straight away while the manifest
// and preset texts build up in memory. Those two are written last, so an earlier failure can leave
// plug-in files behind but no newly written manifest.
bool Lv2WriteBundle(const std::string& dir, const std::string& binary, const std::string& uiBinary,
                    const std::vector<const Lv2PluginDefinition*>& plugins, std::string* error) {
  std::ostringstream manifest, presets;
  manifest << kPrefixes;
  presets << kPrefixes;
  for (const Lv2PluginDefinition* def : plugins) {
    // A null definition and a create that answers null are handled alike: the whole bundle fails.
    std::unique_ptr<IPluginCore> plug(def ? def->create() : nullptr);
    if (!plug) {
      if (error) *error = std::string("cannot construct ") + (def ? def->uri : "a plug-in");
      return false;
    }
    // A URI ending in "/comp" gives "comp.ttl". Last segments must differ within a bundle, since
    // each one names a file.
    const std::string file = Stem(def->uri) + ".ttl";
    manifest << "<" << def->uri << ">\n  a lv2:Plugin ;\n  lv2:binary <" << binary << "> ;\n  rdfs:seeAlso <"
             << file << "> .\n\n";
    if (def->createUi && !uiBinary.empty())
      manifest << "<" << UiUri(def->uri) << ">\n  a ui:X11UI ;\n  ui:binary <" << uiBinary
               << "> ;\n  rdfs:seeAlso <" << file << "> .\n\n";
    // The manifest gives only each preset's identity and where to read more, so a host can list
    // presets before loading presets.ttl.
    for (int32_t k = 0; k < plug->PresetCount(); ++k)
      if (plug->PresetAt(k)->initialised)
        manifest << "<" << PresetUri(def->uri, k) << ">\n  a pset:Preset ;\n  lv2:appliesTo <" << def->uri
                 << "> ;\n  rdfs:seeAlso <presets.ttl> .\n\n";
    std::ostringstream text;
    WritePlugin(text, *def, *plug, uiBinary);
    if (!WriteFile(dir + "/" + file, text.str(), error)) return false;
    // Recalling presets changes the plug-in's values, but this object is destroyed at the end of
    // the pass and nothing reads it afterwards.
    WritePresets(presets, *def, *plug);
  }
  // Stops at the first failure, so the error text names the file that failed first.
  return WriteFile(dir + "/manifest.ttl", manifest.str(), error) &&
         WriteFile(dir + "/presets.ttl", presets.str(), error);
}
