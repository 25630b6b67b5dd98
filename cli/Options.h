// Command-line options of oru-expand: its option table, parsing into an
// Options record, the parameters bound to what the loaded module reports, and
// the help text. Parsing reports every mistake as a UsageError whose text is
// the one-line message shown.
//
// Parsing takes steps because the parameters' options come from the module
// and the module's path from the command line: ParseArguments reads the
// fixed options and keeps the rest as requests, ResolveParameters binds those
// to the module's parameters, CheckOptions judges the whole. ParseCommandLine
// does all three.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "cli/CommandLine.h"
#include "cli/Parameters.h"

namespace OruCli {

// What one tool of the family says about itself; the rest of the command line
// is shared.
struct ToolSpec {
  std::string name;        // "oru-expand": in usage, messages and --version
  std::string usage;       // the usage lines and the paragraph after them
  std::string moduleName;  // the module's bundle and the class it must offer
  // What the module cannot say about a parameter: its metavar and a line of
  // meaning, by title. Parameters without a note still get an option.
  struct Note {
    std::string title, metavar, help;
  };
  std::vector<Note> notes;
  // A two-channel file runs through one stereo instance (its detection can
  // be linked); other counts run a mono instance per channel.
  bool stereoInstances = false;
  // The module has a key input: --sidechain, and the key parameter's title.
  bool sidechain = false;
  std::string keyTitle;    // "Key": set to its last entry for an external key
  std::string stateMagic;  // "" the 44-byte record; else the tagged one's
  // --demo: what it writes and the settings it runs with, by title.
  bool drumDemo = false;  // drums with bleed (stereo); else speech over noise (mono)
  std::vector<std::pair<std::string, double>> demoSettings;
};

const ToolSpec& ExpanderTool();
const ToolSpec& GateTool();

// A parameter option as given, bound to a parameter once the module is known.
struct ParamRequest {
  std::string name;                  // the option's name, or --param's NAME
  std::optional<std::string> value;  // none: the option was the last argument
  bool generic = false;              // given as --param NAME=VALUE
};

struct ParamSetting {
  std::uint32_t id;  // the module's parameter ID
  double value;      // plain, in the parameter's unit
};

struct Options {
  std::vector<std::string> inputs;
  std::string output;
  std::vector<ParamRequest> requests;  // in command-line order
  std::vector<ParamSetting> params;    // one per parameter, the last value given
  bool bypass = false;
  std::string statePath;
  std::string saveStatePath;
  std::string sidechain;                // the key's file; "": none
  std::optional<double> autoThreshold;  // the margin in dB above each input's noise floor
  int block = 512;
  bool doublePrecision = true;
  std::string modulePath;
  std::string format;   // "" keeps the input's container
  std::string subtype;  // "" keeps the input's sample format
  std::string plotPath;
  bool stripMetadata = false;
  bool noDither = false;
  double quality = -1.0;     // -1: the encoder's default
  int compression = -1;      // -1: the encoder's default
  bool keepFolders = false;  // outputs mirror the inputs' folders below their common one
  std::string nameTemplate;  // "": the input's stem and the output's extension
  std::string demoDir;
  int jobs = 0;  // 0: one per core
  bool force = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  BatchOptions batch;

  std::optional<double> Param(std::uint32_t id) const;
  void SetParam(std::uint32_t id, double value);
};

// The rows every tool of the family shares, writing into o. A tool with more
// options appends its own rows bound to its own record.
std::vector<OptionRow> CommonRows(Options& o);

// The rows of one tool: the common ones and its own.
std::vector<OptionRow> ToolRows(const ToolSpec& tool, Options& o);

// Step one: the fixed options (args excludes the program name). Options the
// table does not know become requests. Throws UsageError.
Options ParseArguments(const std::vector<std::string>& args);
Options ParseArguments(const std::vector<std::string>& args, const ToolSpec& tool);
// The same with a tool's own table, built with CommonRows(o) and its rows.
void ParseArguments(const std::vector<std::string>& args, const std::vector<OptionRow>& rows, Options& o);
// Step two: every request bound to one of the module's parameters and checked
// against its range. Throws UsageError.
void ResolveParameters(Options& o, const ParameterList& params);
// The same, then what the tool's own options ask of the parameters:
// --sidechain sets the key to external, --auto-threshold refuses a threshold
// given as well.
void ResolveParameters(Options& o, const ParameterList& params, const ToolSpec& tool);
// An output name from --name's template: {stem}, {ext} and {n} (1-based);
// without an extension the output's is added. Throws UsageError for an
// unknown field or a path.
std::string NameFromTemplate(const std::string& pattern, const std::string& stem, const std::string& ext,
                             int n);

// Step three: inputs and outputs fit together. Throws UsageError.
void CheckOptions(const Options& o);

struct CommandLine {
  Options options;    // valid when status is kExitOk
  std::string error;  // the usage message otherwise
  int status = 0;     // kExitOk or kExitUsage
};

// The whole command line (argv[0] is the program) against the module's
// parameters, in one call that never throws.
CommandLine ParseCommandLine(int argc, const char* const* argv, const ParameterList& params);
CommandLine ParseCommandLine(int argc, const char* const* argv, const ParameterList& params,
                             const ToolSpec& tool);

// The help, with the parameters the module reports; when none could be read,
// moduleProblem says why in a line and only the fixed options are listed.
std::string HelpText(const ToolSpec& tool, const ParameterList& params,
                     const std::string& moduleProblem = "");

// Process exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file could not be read, processed or written
constexpr int kExitUsage = 2;    // bad command line
constexpr int kExitModule = 3;   // the plug-in module could not be loaded or driven

}  // namespace OruCli
