// Command-line options of oru-expand: the parameter table with units and
// ranges, parsing into an Options record, and the help text. Parsing reports
// every mistake as a UsageError whose text is the one-line message shown.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/MonoExpander.h"

namespace OruCli {

struct ParameterOption {
  const char* option;   // long option without the dashes
  const char* metavar;  // shown in the help
  const char* name;     // the plug-in's name for it
  const char* unit;     // empty when unitless
  double minValue;
  double maxValue;
  int id;
  const char* help;
};

extern const std::array<ParameterOption, kParamCount> kParameterOptions;

class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::vector<std::string> inputs;
  std::string output;
  std::array<std::optional<double>, kParamCount> params;
  bool bypass = false;
  std::string statePath;
  std::string saveStatePath;
  int block = 512;
  bool doublePrecision = true;
  std::string modulePath;
  std::string format;   // "" keeps the input's container
  std::string subtype;  // "" keeps the input's sample format
  std::string plotPath;
  std::string demoDir;
  int jobs = 0;  // 0: one per core
  bool force = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// args excludes the program name. Throws UsageError.
Options ParseArguments(const std::vector<std::string>& args);

std::string HelpText();

// Process exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file could not be read, processed or written
constexpr int kExitUsage = 2;    // bad command line
constexpr int kExitModule = 3;   // the plug-in module could not be loaded or driven

}  // namespace OruCli
