/*
 * Parses arguments against a table of option rows and prints the help from the same table. The
 * functions that make rows pack a target reference and its checks into each row's apply function,
 * and ParseWithTable finds the row for an argument, settles whether it takes a value and calls
 * apply at once. Effects therefore happen in command-line order, and those of earlier options
 * remain when a later one throws. An empty metavar marks a switch both for the parser and for the
 * help text.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace OruCli {

namespace {

// The column where help text starts, on first lines and continuation lines alike.
constexpr std::size_t kHelpColumn = 22;

// Names must match exactly, with no abbreviations, and the first of two rows with the same name
// wins. The pointer is into rows and lasts only as long as that vector is unchanged.
const OptionRow* FindLong(const std::vector<OptionRow>& rows, const std::string& name) {
  for (const OptionRow& r : rows)
    if (r.name == name) return &r;
  return nullptr;
}

const OptionRow* FindShort(const std::vector<OptionRow>& rows, char c) {
  for (const OptionRow& r : rows)
    if (r.shortName != 0 && r.shortName == c) return &r;
  return nullptr;
}

}  // namespace

// The whole text must be a number: "12dB" stops at 'd' and is refused. strtod itself accepts "inf"
// and "nan", so the finite check is what keeps them out.
double ParseNumber(const std::string& option, const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // look like a failure.
  errno = 0;
  const double v = std::strtod(begin, &end);
  if (text.empty() || end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    throw UsageError("--" + option + ": '" + text + "' is not a number");
  return v;
}

// Reads base 10 only, so "0x10" stops at 'x' and "3.5" at the point, and both are refused. Both
// bounds are inclusive.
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
  // lo and hi are ints, so a value that passed the range check fits.
  return static_cast<int>(v);
}

std::string FormatNumber(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The option can only turn the target on, so repeating it changes nothing and the target's initial
// value decides what its absence means.
OptionRow Switch(std::string name, char shortName, std::string section, std::string help, bool& target) {
  return {std::move(name),    shortName,       "",
          std::move(section), std::move(help), [&target](const std::string&) { target = true; }};
}

// The value is stored unchecked, and when the option is repeated the last one wins.
OptionRow Text(std::string name, char shortName, std::string metavar, std::string section, std::string help,
               std::string& target) {
  return {std::move(name),    shortName,       std::move(metavar),
          std::move(section), std::move(help), [&target](const std::string& v) { target = v; }};
}

OptionRow Integer(std::string name, std::string metavar, std::string section, std::string help, int& target,
                  int lo, int hi) {
  // The braces below are evaluated left to right, so name has been moved from by the time the
  // lambda captures; the messages need this copy.
  const std::string option = name;
  return {std::move(name),
          0,
          std::move(metavar),
          std::move(section),
          std::move(help),
          [&target, option, lo, hi](const std::string& v) { target = ParseInteger(option, v, lo, hi); }};
}

// Like Integer, it assigns the target only after the checks, so a rejected value leaves it as it
// was. NaN would slip through both comparisons, but ParseNumber has already refused it.
OptionRow Number(std::string name, std::string metavar, std::string section, std::string help, double& target,
                 double lo, double hi) {
  const std::string option = name;
  return {std::move(name),
          0,
          std::move(metavar),
          std::move(section),
          std::move(help),
          [&target, option, lo, hi](const std::string& v) {
            const double x = ParseNumber(option, v);
            if (x < lo || x > hi)
              throw UsageError("--" + option + ": " + v + " is out of range " + FormatNumber(lo) + ".." +
                               FormatNumber(hi));
            target = x;
          }};
}

OptionRow Choice(std::string name, std::string metavar, std::string section, std::string help,
                 std::string& target, std::vector<std::string> allowed) {
  const std::string option = name;
  return {std::move(name),
          0,
          std::move(metavar),
          std::move(section),
          std::move(help),
          [&target, option, allowed](const std::string& v) {
            // The comparison is exact, including case.
            for (const std::string& a : allowed)
              if (v == a) {
                target = v;
                return;
              }
            std::string list;
            // Joins the words with a comma before each but the first, as in "a, b, c".
            for (const std::string& a : allowed) list += (list.empty() ? "" : ", ") + a;
            throw UsageError("--" + option + ": '" + v + "' must be one of " + list);
          }};
}

std::vector<std::string> ParseWithTable(const std::vector<std::string>& args,
                                        const std::vector<OptionRow>& rows, const UnknownOption& unknown) {
  std::vector<std::string> operands;
  bool onlyOperands = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" are operands. Past this test the argument has at least two
    // characters, so arg[1] below is in range.
    if (onlyOperands || arg.empty() || arg[0] != '-' || arg == "-") {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyOperands = true;
      continue;
    }
    const OptionRow* row = nullptr;
    std::string name;
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      name = arg.substr(2);
      const auto eq = name.find('=');
      // Only the first '=' splits, so --name=a=b gives the value "a=b".
      if (eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      row = FindLong(rows, name);
    } else if (arg.size() == 2 && (row = FindShort(rows, arg[1])) != nullptr) {
      // Messages name the long option even when the alias was typed.
      name = row->name;
    } else if (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.') {
      // A negative number that no option took, such as a stray -40, gets its own message instead
      // of being called an unknown option.
      throw UsageError("unexpected value '" + arg + "'");
    } else {
      throw UsageError("unknown option '" + arg + "' (see --help)");
    }

    if (!row) {
      if (!unknown) throw UsageError("unknown option '--" + name + "' (see --help)");
      // Every option a later step knows takes a value.
      if (!inlineValue && i + 1 < args.size()) inlineValue = args[++i];
      unknown(name, inlineValue);
      continue;
    }
    if (row->optionalValue) {
      // "--name=" is refused because apply would receive the same empty text as when the value is
      // left out.
      if (inlineValue && inlineValue->empty()) throw UsageError("--" + name + "= needs a value after '='");
      // The next argument is not consumed: in "--name file", file is then handled as an argument
      // of its own.
      row->apply(inlineValue ? *inlineValue : std::string());
      continue;
    }
    if (row->metavar.empty()) {
      if (inlineValue) throw UsageError("--" + name + " takes no value");
      row->apply("");
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
      // Taken whatever it looks like, so "--name -40" passes -40 and even "--name --other" passes
      // "--other" as the value.
      inlineValue = args[++i];
    }
    row->apply(*inlineValue);
  }
  return operands;
}

std::string HelpLine(const std::string& left, const std::string& help) {
  // A long option pushes its text along rather than onto a line of its own.
  std::string out = left;
  // At least two spaces separate the columns. A left part of 19 characters is padded to 22, while
  // one of 30 puts its text at 32.
  out.resize(std::max(kHelpColumn, left.size() + 2), ' ');
  for (char c : help) {
    out += c;
    if (c == '\n') out += std::string(kHelpColumn, ' ');
  }
  return out + '\n';
}

// Keeps the order of the table, and gives an empty text for a section that no row names.
std::string HelpLines(const std::vector<OptionRow>& rows, const std::string& section) {
  std::string out;
  for (const OptionRow& r : rows) {
    if (r.section != section) continue;
    std::string left = "  ";
    if (r.shortName) left += std::string("-") + r.shortName + ", ";
    left += "--" + r.name;
    if (r.optionalValue)
      left += "[=" + r.metavar + "]";
    else if (!r.metavar.empty())
      left += " " + r.metavar;
    out += HelpLine(left, r.help);
  }
  return out;
}

}  // namespace OruCli
