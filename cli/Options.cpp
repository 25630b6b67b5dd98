/*
 * Turns arguments into an Options record in stages, and builds the help from the same option rows.
 * The rows hold setters that write into one Options object, so that object must stay alive and in
 * place while they are used. Options the table does not know, and those given through --param,
 * queue as requests until the module's parameters are known, then are matched by name,
 * range-checked and stored by ID. The checks across options come last because they need the filled
 * record. Mistakes travel as UsageError until ParseCommandLine turns them into a message and a
 * status.
 */
#include "cli/Options.h"

#include "cli/MonoExpander.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace OruCli {

namespace {

// Each string tags rows as a group, and HelpText picks the rows out by it again. The last three
// are also printed as the headings.
const char* const kParameters = "Parameters";
const char* const kOutput = "Output";
const char* const kProcessing = "Processing";
const char* const kBatch = "Batches";

// Limit that ParameterHelp wraps against. The fixed rows carry their line breaks in their own
// text, so changing this does not reflow them.
constexpr std::size_t kHelpWidth = 79;

// Titles are compared exactly, letter case included. A module title spelt differently finds no
// note, and its help falls back to the bare title and a metavar made from the unit. The pointer
// leads into tool.notes and lasts as long as the spec.
const ToolSpec::Note* NoteFor(const ToolSpec& tool, const std::string& title) {
  for (const ToolSpec::Note& n : tool.notes)
    if (n.title == title) return &n;
  return nullptr;
}

// List entries win over a note and a note over the unit, so the note of a list parameter can leave
// its metavar empty. A unit of letters alone is put in upper case, "ms" giving MS, while "%" or no
// unit gives N.
std::string Metavar(const ToolSpec& tool, const ModuleParameter& p) {
  if (!p.entries.empty()) return EntriesText(p);
  if (const ToolSpec::Note* n = NoteFor(tool, p.title)) return n->metavar;
  std::string m;
  for (char c : p.unit) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return "N";
    m += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return m.empty() ? "N" : m;
}

std::string ParameterHelp(const ToolSpec& tool, const ModuleParameter& p) {
  const ToolSpec::Note* n = NoteFor(tool, p.title);
  std::string what = n ? n->help : p.title;
  std::string figures = p.entries.empty() ? "(" + RangeText(p) : "(";
  if (!p.defaultText.empty())
    figures += (p.entries.empty() ? ", default " : "default ") + p.defaultText +
               (p.unit.empty() ? "" : " " + p.unit);
  figures += ")";
  const std::string left = "  --" + OptionName(p.title) + " " + Metavar(tool, p);
  // Works out where the help text starts: two spaces after the option, but at column 22 at the
  // least. An option part of 30 characters starts the text at 32, which leaves 47 for the
  // description, a space and the figures before they are split.
  const std::size_t column = std::max<std::size_t>(22, left.size() + 2);
  // The figures go on a line of their own when both would not fit.
  return what + (column + what.size() + 1 + figures.size() > kHelpWidth ? "\n" : " ") + figures;
}

// A parameter whose option name a fixed option already has is reached through --param.
bool Named(const ModuleParameter& p, const std::vector<OptionRow>& rows) {
  if (!HasNamedOption(p)) return false;
  const std::string name = OptionName(p.title);
  // OruGate's note title "Output" shows the case: its option name is output, which the fixed row
  // for the output file already has, so a parameter of that title is left to --param.
  return std::none_of(rows.begin(), rows.end(), [&](const OptionRow& r) { return r.name == name; });
}

// The example comes from the first parameter with an option of its own, shown with its default.
// The second pass lists the writable ones without such an option, bypass and program-change
// parameters included, with their ranges, since the help has no line of their own for them.
std::string ParamOptionHelp(const ParameterList& params, const std::vector<OptionRow>& rows) {
  std::string help = "a parameter by title, any case";
  for (const ModuleParameter& p : params)
    if (Named(p, rows)) {
      help += ", e.g. --param " + OptionName(p.title) + "=" + FormatNumber(p.defaultValue);
      break;
    }
  std::string others;
  for (const ModuleParameter& p : params)
    if (!Named(p, rows) && !p.readOnly) others += (others.empty() ? "" : ", ") + p.title + " " + RangeText(p);
  if (!others.empty()) help += ";\nalso " + others;
  return help;
}

std::string ParameterNames(const ParameterList& params) {
  std::string names;
  for (const ModuleParameter& p : params)
    if (!p.readOnly) names += (names.empty() ? "" : ", ") + p.title;
  return names;
}

// Stores one request under the parameter's ID. A --param request may name any writable parameter
// by title or option name, whereas a plain option must equal the option name of a parameter that
// HasNamedOption accepts. The value is checked before it is stored, so a refused one leaves the
// record as it was.
void Bind(Options& o, const ParameterList& params, const ParamRequest& r) {
  if (r.generic) {
    const ModuleParameter* p = FindParameter(params, r.name);
    if (!p || p->readOnly)
      throw UsageError("--param: the module has no parameter '" + r.name + "' (it has " +
                       ParameterNames(params) + ")");
    // The param row fills in a value for each generic request, if only an empty string, so it is
    // read here without the test that plain options need.
    o.SetParam(p->id, CheckedValue(*p, "param " + r.name, *r.value));
    return;
  }
  // A parameter whose name a fixed option has needs no test here: the table takes that option
  // itself, so it does not arrive as a request.
  for (const ModuleParameter& p : params) {
    if (!HasNamedOption(p) || OptionName(p.title) != r.name) continue;
    if (!r.value) throw UsageError("--" + r.name + " needs a value");
    o.SetParam(p.id, CheckedValue(p, r.name, *r.value));
    return;
  }
  throw UsageError("unknown option '--" + r.name + "' (see --help)");
}

}  // namespace

const ToolSpec& ExpanderTool() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference. The language runs the initialiser once even when several threads arrive together.
  static const ToolSpec tool = [] {
    ToolSpec t;
    t.name = "oru-expand";
    t.usage =
        "Usage: oru-expand [options] INPUT -o OUTPUT\n"
        "       oru-expand [options] INPUT... -o FOLDER\n"
        "       oru-expand --demo FOLDER\n"
        "\n"
        "Runs audio files through the OruExpander plug-in (a downward expander and\n"
        "noise gate). Each channel is processed by its own mono plug-in instance.\n"
        "WAV, AIFF, FLAC and Ogg files are read and written; the output keeps the\n"
        "input's sample rate, channels and sample format unless told otherwise.\n";
    t.moduleName = "OruExpander";
    t.notes = {
        {"Attack", "MS", "how fast the gain rises again"},
        {"Release", "MS", "how fast the gain falls"},
        {"Threshold", "DB", "level below which the signal is expanded"},
        {"Slope", "N", "expansion ratio; large values gate"},
        {"Softness", "K", "knee width as a power of ten"},
    };
    // Settings go by title because the spec is written without the module's parameter IDs.
    t.demoSettings = {
        {"Attack", 1.0}, {"Release", 60.0}, {"Threshold", -42.0}, {"Slope", 12.0}, {"Softness", -1.0}};
    return t;
  }();
  return tool;
}

const ToolSpec& GateTool() {
  static const ToolSpec tool = [] {
    ToolSpec t;
    t.name = "oru-gate";
    t.usage =
        "Usage: oru-gate [options] INPUT -o OUTPUT\n"
        "       oru-gate [options] INPUT... -o FOLDER\n"
        "       oru-gate --sidechain KEY [options] INPUT -o OUTPUT\n"
        "       oru-gate --demo FOLDER\n"
        "\n"
        "Runs audio files through the OruGate plug-in (a noise gate with hysteresis,\n"
        "hold, range, lookahead, key filters and ducking). A stereo file goes through\n"
        "one stereo instance, so the stereo link works; other files through a mono\n"
        "instance per channel. The lookahead's latency is taken out: the output lines\n"
        "up with the input and has its length. WAV, AIFF, FLAC and Ogg files are read\n"
        "and written; the output keeps the input's rate, channels and sample format\n"
        "unless told otherwise.\n";
    t.moduleName = "OruGate";
    t.notes = {
        {"Threshold", "DB", "key level at which the gate opens"},
        {"Hysteresis", "DB", "how far below the threshold it closes"},
        {"Range", "DB", "gain of the closed gate (-100: silence)"},
        {"Attack", "MS", "opening time constant"},
        {"Hold", "MS", "stays open this long after the key falls"},
        {"Release", "MS", "closing time constant"},
        {"Lookahead", "MS", "opens this much before the transient"},
        {"Detector", "", "the key's level: peak, or RMS over 10 ms"},
        {"Key", "", "external: the --sidechain file (which sets it)"},
        {"Key high-pass", "HZ", "high-pass on the key (20: off)"},
        {"Key low-pass", "HZ", "low-pass on the key (20000: off)"},
        {"Key listen", "", "on: play the filtered key"},
        {"Mode", "", "duck: attenuate while the key is loud"},
        {"Stereo link", "%", "shared detection of a stereo file"},
        {"Mix", "%", "gated against dry"},
        {"Output", "DB", "output gain"},
    };
    t.stereoInstances = true;
    // This flag alone adds the --sidechain row, but ResolveParameters switches the key parameter
    // only when keyTitle is filled in too, so the two belong together.
    t.sidechain = true;
    t.keyTitle = "Key";
    t.stateMagic = kTaggedMagic;
    t.drumDemo = true;
    t.demoSettings = {{"Threshold", -30.0}, {"Hysteresis", 6.0}, {"Range", -60.0},  {"Attack", 0.5},
                      {"Hold", 30.0},       {"Release", 80.0},   {"Lookahead", 2.0}};
    return t;
  }();
  return tool;
}

// An empty result means that nothing set the parameter, which is not the same as a value equal to
// the default. The conflict checks for the threshold and the key rest on that difference.
std::optional<double> Options::Param(std::uint32_t id) const {
  for (const ParamSetting& s : params)
    if (s.id == id) return s.value;
  return std::nullopt;
}

// Keeps one entry per ID. A repeat overwrites the value in place, so --attack 5 --attack 9 leaves
// a single entry holding 9.
void Options::SetParam(std::uint32_t id, double value) {
  for (ParamSetting& s : params)
    if (s.id == id) {
      s.value = value;
      return;
    }
  params.push_back({id, value});
}

// Two places depend on the order of the first rows: HelpText rewrites the help of the front row,
// which must be param, and ToolRows inserts its own row at a fixed index behind bypass.
std::vector<OptionRow> CommonRows(Options& o) {
  std::vector<OptionRow> rows = {
      {"param", 0, "NAME=VALUE", kParameters, "",
       [&o](const std::string& v) {
         // Splits at the first '=', so the value may contain more of them. "attack=" passes with
         // an empty value and is judged later in Bind, while "=5" and a bare "attack" are refused
         // here.
         const auto eq = v.find('=');
         if (eq == std::string::npos || eq == 0) throw UsageError("--param: '" + v + "' must be NAME=VALUE");
         o.requests.push_back({v.substr(0, eq), v.substr(eq + 1), true});
       }},
      Switch("bypass", 0, kParameters, "pass the audio through unchanged", o.bypass),
      Text("state", 0, "FILE", kParameters,
           "start from a saved plug-in state (default: the plug-in's\nown defaults)", o.statePath),
      Text("save-state", 0, "FILE", kParameters, "write the resulting plug-in state", o.saveStatePath),
      {"auto-threshold", 0, "DB", kParameters,
       "the threshold DB (default 6) above each input's\nnoise floor: the 10th percentile of its 50 ms "
       "RMS\nframes, all channels together",
       [&o](const std::string& v) {
         o.autoThreshold = v.empty() ? 6.0 : ParseNumber("auto-threshold", v);
         // Written as a negated range test so that NaN, which fails both comparisons, would be
         // refused as well.
         if (!(*o.autoThreshold >= -60.0 && *o.autoThreshold <= 60.0))
           throw UsageError("--auto-threshold: " + v + " is out of range -60..60 dB");
       },
       true},

      Text("output", 'o', "PATH", kOutput,
           "output file, or folder when there are several inputs;\n'-' writes to standard output (WAV unless "
           "--format)",
           o.output),
      Choice("format", "F", kOutput,
             "wav, aiff, flac or ogg (default: from the output name,\nelse the input's)", o.format,
             {"wav", "aiff", "flac", "ogg"}),
      Choice("subtype", "S", kOutput,
             "pcm8, pcm16, pcm24, pcm32, float, double, vorbis, opus\n(default: the input's, else the "
             "nearest the format takes)",
             o.subtype, {"pcm8", "pcm16", "pcm24", "pcm32", "float", "double", "vorbis", "opus"}),
      Number("quality", "Q", kOutput,
             "Vorbis and Opus VBR quality, 0 (smallest) to 1 (best)\n(default: the encoder's)", o.quality,
             0.0, 1.0),
      Integer("compression", "N", kOutput, "FLAC compression level, 0 (fastest) to 8 (smallest)\n(default 5)",
              o.compression, 0, 8),
      Switch("keep-folders", 0, kOutput,
             "into a folder: each output in the input's folder relative\nto the folder all inputs share",
             o.keepFolders),
      Text("name", 0, "TEMPLATE", kOutput,
           "into a folder: output names from {stem}, {ext}, {n}\n(default {stem}.{ext})", o.nameTemplate),
      Text("plot", 0, "FILE.svg", kOutput, "draw the transfer curve and the gain reduction (default:\nnone)",
           o.plotPath),
      Switch("no-dither", 0, kOutput,
             "round integer samples to nearest (default: TPDF dither\nat the output's LSB for 16 bits or "
             "fewer, or fewer bits\nthan the input has)",
             o.noDither),
      Switch("force", 'f', kOutput, "replace existing output files", o.force),
      Switch("strip-metadata", 0, kOutput,
             "write no metadata (default: the input's, as far as the\noutput format takes it)",
             o.stripMetadata),

      Integer("block", "N", kProcessing, "block size handed to the plug-in, in frames (default 512)", o.block,
              1, 65536),
      {"precision", 0, "32|64", kProcessing,
       "sample precision of the plug-in's processing, in bits\n(default 64)",
       [&o](const std::string& v) {
         // Compared as text, so "64.0" is refused like any other spelling.
         if (v != "32" && v != "64") throw UsageError("--precision: '" + v + "' must be 32 or 64");
         o.doublePrecision = v == "64";
       }},
      Text("module", 0, "PATH", kProcessing,
           "plug-in module (.vst3 bundle or .so); default: the one\n"
           "installed beside the tool, or the build's own for a tool\n"
           "in its build tree; then ~/.vst3, /usr/lib/vst3,\n"
           "/usr/local/lib/vst3",
           o.modulePath),
      Integer("jobs", "N", kProcessing, "files processed at once (default: one per core)", o.jobs, 1, 1024),
      Switch("quiet", 'q', kProcessing, "no progress bar and no summary", o.quiet),
      Text("demo", 0, "FOLDER", kProcessing, "write a generated test signal, process it and plot it",
           o.demoDir),
      Switch("help", 'h', kProcessing, "show this help", o.help),
      Switch("version", 'V', kProcessing, "show the version", o.version),
  };
  for (OptionRow& r : BatchRows(o.batch, kBatch)) rows.push_back(std::move(r));
  return rows;
}

// Copies plain characters and replaces fields in one pass from left to right. Inserted text is not
// scanned again, so a stem that itself contains "{n}" stays as it is. For stem "take", extension
// "wav" and n 3, "{stem}-{n}" gives "take-3" and, with the extension added, "take-3.wav".
std::string NameFromTemplate(const std::string& pattern, const std::string& stem, const std::string& ext,
                             int n) {
  std::string name;
  for (std::size_t at = 0; at < pattern.size();) {
    if (pattern[at] != '{') {
      name += pattern[at++];
      continue;
    }
    const auto close = pattern.find('}', at);
    // The field keeps its braces, which lets its size carry the scan past the closing one. Without
    // a closing brace the rest of the pattern becomes the field, matches no known name and is
    // quoted in the error.
    const std::string field =
        close == std::string::npos ? pattern.substr(at) : pattern.substr(at, close - at + 1);
    if (field == "{stem}")
      name += stem;
    else if (field == "{ext}")
      name += ext;
    else if (field == "{n}")
      name += std::to_string(n);
    else
      throw UsageError("--name: unknown field " + field + " (use {stem}, {ext}, {n})");
    at += field.size();
  }
  // Tested on the finished name, so a slash brought in by the stem or extension is refused as well
  // as one in the pattern.
  if (name.find('/') != std::string::npos)
    throw UsageError("--name: '" + pattern + "' must give a name, not a path");
  // A dot in first place starts a hidden name, not an extension, so ".take" becomes ".take.wav".
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) name += "." + ext;
  return name;
}

std::vector<OptionRow> ToolRows(const ToolSpec& tool, Options& o) {
  std::vector<OptionRow> rows = CommonRows(o);
  if (tool.sidechain) {
    OptionRow key = Text("sidechain", 0, "FILE", kParameters,
                         "the key: a file of the input's rate, as long or longer,\n"
                         "with 1 channel or the input's (sets Key to external)",
                         o.sidechain);
    // Index 2 lies behind param and bypass, which CommonRows puts first.
    rows.insert(rows.begin() + 2, key);
  }
  return rows;
}

// The rows must have been built on this same o: their setters write to the record they captured,
// while the inputs and requests gathered here go to the argument. The false marks a request as a
// plain option for Bind.
void ParseArguments(const std::vector<std::string>& args, const std::vector<OptionRow>& rows, Options& o) {
  o.inputs =
      ParseWithTable(args, rows, [&o](const std::string& name, const std::optional<std::string>& value) {
        o.requests.push_back({name, value, false});
      });
}

Options ParseArguments(const std::vector<std::string>& args) {
  Options o;
  // The table is a temporary that ends with this statement, so no setter still refers to the local
  // record when it is returned.
  ParseArguments(args, CommonRows(o), o);
  return o;
}

Options ParseArguments(const std::vector<std::string>& args, const ToolSpec& tool) {
  Options o;
  ParseArguments(args, ToolRows(tool, o), o);
  return o;
}

// Binds in command-line order, so the later of two values wins, whether it came through --param or
// the parameter's own option. The automatic threshold gets no value here, as it depends on each
// input's noise floor.
void ResolveParameters(Options& o, const ParameterList& params) {
  for (const ParamRequest& r : o.requests) Bind(o, params, r);
  if (o.autoThreshold) {
    const ModuleParameter* threshold = FindParameter(params, "Threshold");
    if (!threshold) throw UsageError("--auto-threshold: the module has no Threshold parameter");
    // Asked after the binding, so a threshold given as --param threshold=-40 is caught too.
    if (o.Param(threshold->id))
      throw UsageError("--auto-threshold sets the threshold itself; leave out --threshold");
  }
}

// The requests are bound first because the key checks below look at what they set.
void ResolveParameters(Options& o, const ParameterList& params, const ToolSpec& tool) {
  ResolveParameters(o, params);
  if (!tool.sidechain || tool.keyTitle.empty()) return;
  const ModuleParameter* key = FindParameter(params, tool.keyTitle);
  if (!key) return;
  const std::string option = "--" + OptionName(key->title);
  const std::optional<double> given = o.Param(key->id);
  if (!o.sidechain.empty()) {
    // The external entry is the last one and so lies at maxValue. With a key range of 0..1, a
    // given 0 contradicts --sidechain, and a given 1 without a file is refused in the other
    // branch.
    if (given && *given < key->maxValue)
      throw UsageError("--sidechain needs " + option + " external (or leave " + option + " out)");
    o.SetParam(key->id, key->maxValue);
  } else if (given && *given >= key->maxValue) {
    throw UsageError(option + " external needs the key: --sidechain FILE");
  }
}

// The order of the tests matters. Help and version leave first, so they need no inputs or output;
// the batch rules then apply to a demo too, which returns before the tests that would demand
// files.
void CheckOptions(const Options& o) {
  if (o.help || o.version) return;
  CheckBatch(o.batch, o.force);
  if (!o.demoDir.empty()) {
    if (!o.inputs.empty() || !o.output.empty()) throw UsageError("--demo takes no input or output files");
    return;
  }
  // With neither inputs nor a file list, an output is refused, and without one the line stands
  // only if it asks for a state file or a plot.
  if (o.inputs.empty() && o.batch.filesFrom.empty()) {
    if (!o.output.empty()) throw UsageError("no input file given");
    // Writing a state file or a curve needs no audio.
    if (o.saveStatePath.empty() && o.plotPath.empty()) throw UsageError("no input file given (see --help)");
  } else if (o.output.empty()) {
    throw UsageError("no output given: use -o OUTPUT");
  }
  if (!o.nameTemplate.empty())
    NameFromTemplate(o.nameTemplate, "a", "wav", 1);  // its mistakes before any file
  // Standard input is a single stream and can feed only one of the inputs.
  if (std::count_if(o.inputs.begin(), o.inputs.end(), [](const std::string& i) { return i == "-"; }) > 1)
    throw UsageError("only one input may be '-' (standard input)");
}

CommandLine ParseCommandLine(int argc, const char* const* argv, const ParameterList& params) {
  return ParseCommandLine(argc, argv, params, ExpanderTool());
}

CommandLine ParseCommandLine(int argc, const char* const* argv, const ParameterList& params,
                             const ToolSpec& tool) {
  CommandLine result;
  try {
    // Skips the program name: argc 3 takes argv[1] and argv[2]. With argc 0 both ends are argv
    // itself and the list is empty.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + std::max(argc, 0));
    result.options = ParseArguments(args, tool);
    ResolveParameters(result.options, params, tool);
    CheckOptions(result.options);
  } catch (const UsageError& e) {
    // The options keep whatever the finished steps wrote before the throw, so the status has to be
    // looked at first.
    result.error = e.what();
    result.status = kExitUsage;
  }
  return result;
}

std::string HelpText(const ToolSpec& tool, const ParameterList& params, const std::string& moduleProblem) {
  // Rows need a record to bind to, but none of their setters runs while the help is put together.
  Options unused;
  std::vector<OptionRow> rows = ToolRows(tool, unused);
  rows.front().help = ParamOptionHelp(params, rows);
  std::string s = tool.usage + "\n";
  if (!moduleProblem.empty()) {
    s += "Parameters (the module's own are not listed: " + moduleProblem + "):\n";
  } else {
    s += "Parameters (as the plug-in module reports them):\n";
    // Uses the same test as ParamOptionHelp, so a parameter gets either a line here or a place in
    // the --param text, and a read-only one gets neither.
    for (const ModuleParameter& p : params)
      if (Named(p, rows))
        s += HelpLine("  --" + OptionName(p.title) + " " + Metavar(tool, p), ParameterHelp(tool, p));
  }
  s += HelpLines(rows, kParameters) + "\n" + kOutput + ":\n" + HelpLines(rows, kOutput) + "\n" + kProcessing +
       ":\n" + HelpLines(rows, kProcessing) + "\n" + kBatch + ":\n" + HelpLines(rows, kBatch) +
       "\n"
       "Exit status: 0 success, 1 a file failed, 2 bad command line, 3 module failure.\n";
  return s;
}

}  // namespace OruCli
