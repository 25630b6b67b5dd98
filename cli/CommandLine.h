// A table-driven command-line parser. Each option is one OptionRow: its names,
// its line in --help and what its value does. A tool builds its table from the
// shared rows and its own, so a new option is one row and a second tool reuses
// the parser, the messages and the help layout with a table of its own.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace OruCli {

// A mistake on the command line; the text is the one line shown.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct OptionRow {
  std::string name;     // long name without the dashes
  char shortName = 0;   // 0: none
  std::string metavar;  // empty: a switch, which takes no value
  std::string section;  // the --help section it is listed in
  std::string help;     // its --help text; '\n' starts a continuation line
  // Called with the value (empty for a switch); throws UsageError naming --name.
  std::function<void(const std::string& value)> apply;
  // The value may be left out, and is then given only as --name=VALUE (the
  // row is called with "" when it is left out).
  bool optionalValue = false;
};

// Rows of the common shapes; the target must outlive parsing.
OptionRow Switch(std::string name, char shortName, std::string section, std::string help, bool& target);
OptionRow Text(std::string name, char shortName, std::string metavar, std::string section, std::string help,
               std::string& target);
OptionRow Integer(std::string name, std::string metavar, std::string section, std::string help, int& target,
                  int lo, int hi);
// A number within lo..hi; the message names the range.
OptionRow Number(std::string name, std::string metavar, std::string section, std::string help, double& target,
                 double lo, double hi);
// One of the allowed words; the message lists them.
OptionRow Choice(std::string name, std::string metavar, std::string section, std::string help,
                 std::string& target, std::vector<std::string> allowed);

// Value readers for custom rows: the messages name --option.
double ParseNumber(const std::string& option, const std::string& text);
int ParseInteger(const std::string& option, const std::string& text, int lo, int hi);
// Shortest text that reads back as the same double ("100", "0.5", "-60").
std::string FormatNumber(double v);

// Takes a long option the table does not know, with its value (none when it
// was the last argument), for a later step that knows more: the module's
// parameters. Called in command-line order with the rows.
using UnknownOption = std::function<void(const std::string& name, const std::optional<std::string>& value)>;

// Walks args (without the program name) once: "--name value", "--name=value",
// short aliases, "--" ending the options, "-" as an operand. With `unknown` an
// unknown long option takes the next argument as its value and goes there;
// without, it is an error. Returns the operands in order; throws UsageError.
std::vector<std::string> ParseWithTable(const std::vector<std::string>& args,
                                        const std::vector<OptionRow>& rows,
                                        const UnknownOption& unknown = nullptr);

// The rows of one section as help lines: "  -o, --output PATH   text".
std::string HelpLines(const std::vector<OptionRow>& rows, const std::string& section);
// One help line for an option not in a table (the same columns).
std::string HelpLine(const std::string& left, const std::string& help);

}  // namespace OruCli
