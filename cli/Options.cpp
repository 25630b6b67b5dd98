#include "cli/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace OruCli {

const std::array<ParameterOption, kParamCount> kParameterOptions = {{
    {"attack", "MS", "Attack", "ms", 1.0, 100.0, kAttack, "how fast the gain rises again"},
    {"release", "MS", "Release", "ms", 1.0, 100.0, kRelease, "how fast the gain falls"},
    {"threshold", "DB", "Threshold", "dB", -60.0, 0.0, kThreshold, "level below which the signal is expanded"},
    {"slope", "N", "Slope", "", 1.0, 100.0, kSlope, "expansion ratio; large values gate"},
    {"softness", "K", "Softness", "", -4.0, 0.0, kSoftness, "knee width as a power of ten"},
}};

namespace {

std::string FormatNumber(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

double ParseNumber(const std::string& option, const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (text.empty() || end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    throw UsageError("--" + option + ": '" + text + "' is not a number");
  return v;
}

int ParseInteger(const std::string& option, const std::string& text, int lo, int hi) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(begin, &end, 10);
  if (text.empty() || end == begin || *end != '\0' || errno == ERANGE)
    throw UsageError("--" + option + ": '" + text + "' is not a whole number");
  if (v < lo || v > hi)
    throw UsageError("--" + option + ": " + text + " is out of range " + std::to_string(lo) + ".." +
                     std::to_string(hi));
  return static_cast<int>(v);
}

}  // namespace

Options ParseArguments(const std::vector<std::string>& args) {
  Options o;
  bool onlyFiles = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    // --name=value or --name value; short flags are aliases.
    std::string name;
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      name = arg.substr(2);
      const auto eq = name.find('=');
      if (eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
    } else if (arg == "-o") {
      name = "output";
    } else if (arg == "-f") {
      name = "force";
    } else if (arg == "-q") {
      name = "quiet";
    } else if (arg == "-h") {
      name = "help";
    } else if (arg == "-V") {
      name = "version";
    } else if (arg.size() > 1 && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.')) {
      throw UsageError("unexpected value '" + arg + "'");
    } else {
      throw UsageError("unknown option '" + arg + "' (see --help)");
    }

    auto flag = [&](bool& target) {
      if (inlineValue) throw UsageError("--" + name + " takes no value");
      target = true;
    };
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
      return args[++i];
    };

    bool matched = false;
    for (const ParameterOption& p : kParameterOptions) {
      if (name != p.option) continue;
      const std::string text = value();
      const double v = ParseNumber(name, text);
      if (!(v >= p.minValue && v <= p.maxValue)) {
        std::string unit = p.unit[0] ? std::string(" ") + p.unit : std::string();
        // The value as typed: rounded for display, 100.0000001 would read "100".
        throw UsageError("--" + name + ": " + text + " is out of range " + FormatNumber(p.minValue) +
                         ".." + FormatNumber(p.maxValue) + unit);
      }
      o.params[static_cast<std::size_t>(p.id)] = v;
      matched = true;
    }
    if (matched) continue;

    if (name == "output") {
      o.output = value();
    } else if (name == "bypass") {
      flag(o.bypass);
    } else if (name == "state") {
      o.statePath = value();
    } else if (name == "save-state") {
      o.saveStatePath = value();
    } else if (name == "block") {
      o.block = ParseInteger(name, value(), 1, 65536);
    } else if (name == "precision") {
      const std::string v = value();
      if (v == "32") {
        o.doublePrecision = false;
      } else if (v == "64") {
        o.doublePrecision = true;
      } else {
        throw UsageError("--precision: '" + v + "' must be 32 or 64");
      }
    } else if (name == "module") {
      o.modulePath = value();
    } else if (name == "format") {
      o.format = value();
      if (o.format != "wav" && o.format != "aiff" && o.format != "flac" && o.format != "ogg")
        throw UsageError("--format: '" + o.format + "' must be one of wav, aiff, flac, ogg");
    } else if (name == "subtype") {
      o.subtype = value();
      static const char* const known[] = {"pcm8", "pcm16", "pcm24", "pcm32", "float", "double", "vorbis", "opus"};
      bool ok = false;
      for (const char* k : known) ok = ok || o.subtype == k;
      if (!ok)
        throw UsageError("--subtype: '" + o.subtype +
                         "' must be one of pcm8, pcm16, pcm24, pcm32, float, double, vorbis, opus");
    } else if (name == "plot") {
      o.plotPath = value();
    } else if (name == "demo") {
      o.demoDir = value();
    } else if (name == "jobs") {
      o.jobs = ParseInteger(name, value(), 1, 1024);
    } else if (name == "force") {
      flag(o.force);
    } else if (name == "quiet") {
      flag(o.quiet);
    } else if (name == "help") {
      flag(o.help);
    } else if (name == "version") {
      flag(o.version);
    } else {
      throw UsageError("unknown option '--" + name + "' (see --help)");
    }
  }

  if (o.help || o.version) return o;
  if (!o.demoDir.empty()) {
    if (!o.inputs.empty() || !o.output.empty()) throw UsageError("--demo takes no input or output files");
    return o;
  }
  if (o.inputs.empty()) {
    if (!o.output.empty()) throw UsageError("no input file given");
    // Writing a state file or a curve needs no audio.
    if (o.saveStatePath.empty() && o.plotPath.empty()) throw UsageError("no input file given (see --help)");
  } else if (o.output.empty()) {
    throw UsageError("no output given: use -o OUTPUT");
  }
  return o;
}

std::string HelpText() {
  std::ostringstream s;
  s << "Usage: oru-expand [options] INPUT -o OUTPUT\n"
       "       oru-expand [options] INPUT... -o FOLDER\n"
       "       oru-expand --demo FOLDER\n"
       "\n"
       "Runs audio files through the OruExpander plug-in (a downward expander and\n"
       "noise gate). Each channel is processed by its own mono plug-in instance.\n"
       "WAV, AIFF, FLAC and Ogg files are read and written; the output keeps the\n"
       "input's sample rate, channels and sample format unless told otherwise.\n"
       "\n"
       "Parameters:\n";
  for (const ParameterOption& p : kParameterOptions) {
    std::ostringstream left;
    left << "  --" << p.option << ' ' << p.metavar;
    std::string l = left.str();
    l.resize(22, ' ');
    s << l << p.help << " (" << FormatNumber(p.minValue) << ".." << FormatNumber(p.maxValue)
      << (p.unit[0] ? std::string(" ") + p.unit : std::string()) << ")\n";
  }
  s << "  --bypass            pass the audio through unchanged\n"
       "  --state FILE        start from a saved 44-byte plug-in state\n"
       "  --save-state FILE   write the resulting plug-in state\n"
       "\n"
       "Output:\n"
       "  -o, --output PATH   output file, or folder when there are several inputs\n"
       "  --format F          wav, aiff, flac or ogg (default: from the output name,\n"
       "                      else the input's)\n"
       "  --subtype S         pcm8, pcm16, pcm24, pcm32, float, double, vorbis, opus\n"
       "  --plot FILE.svg     draw the transfer curve and the gain reduction\n"
       "  -f, --force         replace existing output files\n"
       "\n"
       "Processing:\n"
       "  --block N           block size handed to the plug-in (default 512)\n"
       "  --precision 32|64   sample precision of the plug-in's processing (default 64)\n"
       "  --module PATH       plug-in module (.vst3 bundle or .so); default: the built\n"
       "                      one, then ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3\n"
       "  --jobs N            files processed at once (default: one per core)\n"
       "  -q, --quiet         no progress bar and no summary\n"
       "  --demo FOLDER       write a generated test signal, process it and plot it\n"
       "  -h, --help          show this help\n"
       "  -V, --version       show the version\n"
       "\n"
       "Exit status: 0 success, 1 a file failed, 2 bad command line, 3 module failure.\n";
  return s.str();
}

}  // namespace OruCli
