// Command-line parsing: parameters in their units with their ranges as a
// module describes them, the messages users see for mistakes, the help, and
// where the tool looks for its module.
#include <gtest/gtest.h>

#include "cli/ModulePath.h"
#include "cli/MonoExpander.h"
#include "cli/Options.h"
#include "tests/cli/ExpanderParameters.h"

using OruCli::ModuleParameter;
using OruCli::Options;
using OruCli::ParameterList;
using OruCli::UsageError;

namespace {

// The argv array holds pointers into the strings of args, which is taken by value and not changed
// after the pointers are collected, so they stay valid until the parser returns. The first entry
// stands for the program name, as in a real main, so the caller's list begins with the first true
// argument.
OruCli::CommandLine ParseWith(const ParameterList& params, std::vector<std::string> args) {
  std::vector<const char*> argv = {"oru-expand"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return OruCli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), params);
}

// For command lines that should be accepted. A refusal becomes an exception carrying the parser's
// message, so a test that uses the options stops with the reason instead of checking half-filled
// values, and EXPECT_NO_THROW can serve as the check that a line is valid.
Options Parse(std::vector<std::string> args) {
  const OruCli::CommandLine c = ParseWith(OruTest::ExpanderParameters(), std::move(args));
  if (c.status != OruCli::kExitOk) throw UsageError(c.error);
  return c.options;
}

// The counterpart of Parse for lines that should be refused. An accepted line gives the text
// "(accepted)", which matches no error message, so a comparison fails readably; a test can also
// expect that text to show that a line is valid. The status check does not stop the caller, so the
// message is still compared when the exit code is wrong.
std::string ErrorOf(std::vector<std::string> args,
                    const ParameterList& params = OruTest::ExpanderParameters()) {
  const OruCli::CommandLine c = ParseWith(params, std::move(args));
  if (c.status == OruCli::kExitOk) return "(accepted)";
  EXPECT_EQ(c.status, OruCli::kExitUsage);
  return c.error;
}

// A module of another shape: other titles, a unit the tool has no note for,
// a stepped parameter and one the host may only read.
ParameterList OtherModule() {
  // Marked read-only below, this one has to stay out of the options, the help and the list of
  // names in the error for an unknown parameter.
  ModuleParameter meter{7, "Gain Reduction", "dB", 0.0, 60.0, 0.0, 0, "0.0"};
  meter.readOnly = true;
  // The titles are chosen for how they turn into option names: lower case with hyphens for spaces,
  // so "Hold Time" is reached as --hold-time and "Side-chain HPF" as --side-chain-hpf. Mode has a
  // step count of 2 over 0..2, which allows the values 0, 1 and 2; a count of 0 marks a continuous
  // parameter.
  return {{10, "Hold Time", "ms", 0.0, 500.0, 50.0, 0, "50"},
          {13, "Block", "", 0.0, 1.0, 0.0, 0, "0"},  // the fixed option keeps its name
          {11, "Side-chain HPF", "Hz", 20.0, 2000.0, 20.0, 0, "20"},
          {12, "Mode", "", 0.0, 2.0, 0.0, 2, "Gate"},
          meter};
}

}  // namespace

TEST(CliOptions, ParametersAndSwitches) {
  // Each of the five parameters sits exactly on an end of its range, so this also shows that the
  // limits are inclusive. Values come both as the next argument and after '=', and "-60" and "-4"
  // must be read as values although they begin with a dash.
  const Options o = Parse({"in.wav",   "--attack", "1",        "--release=100", "--threshold",
                           "-60",      "--slope",  "100",      "--softness",    "-4",
                           "--bypass", "--block",  "64",       "--precision",   "32",
                           "-o",       "out.flac", "--format", "flac",          "--subtype",
                           "pcm24",    "-f",       "-q",       "--jobs",        "3"});
  ASSERT_EQ(o.inputs, std::vector<std::string>{"in.wav"});
  EXPECT_EQ(o.output, "out.flac");
  EXPECT_DOUBLE_EQ(*o.Param(OruCli::kAttack), 1.0);
  EXPECT_DOUBLE_EQ(*o.Param(OruCli::kRelease), 100.0);
  EXPECT_DOUBLE_EQ(*o.Param(OruCli::kThreshold), -60.0);
  EXPECT_DOUBLE_EQ(*o.Param(OruCli::kSlope), 100.0);
  EXPECT_DOUBLE_EQ(*o.Param(OruCli::kSoftness), -4.0);
  EXPECT_TRUE(o.bypass && o.force && o.quiet);
  EXPECT_EQ(o.block, 64);
  // The precision is kept as a flag: 32 clears it, while leaving the option out keeps it set.
  EXPECT_FALSE(o.doublePrecision);
  EXPECT_EQ(o.format, "flac");
  EXPECT_EQ(o.subtype, "pcm24");
  EXPECT_EQ(o.jobs, 3);
}

TEST(CliOptions, DefaultsAndFileLists) {
  // After "--" everything is a file name, which is how an input beginning with a dash can be
  // given. The inputs keep their order across the -o between them.
  const Options o = Parse({"a.wav", "b.wav", "-o", "outdir", "--", "-odd.wav"});
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.wav", "b.wav", "-odd.wav"}));
  // Only parameters that were given are recorded; the module's defaults are not copied in.
  EXPECT_TRUE(o.params.empty());
  EXPECT_EQ(o.block, 512);
  EXPECT_TRUE(o.doublePrecision);
  EXPECT_FALSE(o.force);
  // A state or a curve alone needs no audio.
  EXPECT_NO_THROW(Parse({"--threshold", "-20", "--save-state", "s.bin"}));
  EXPECT_NO_THROW(Parse({"--plot", "c.svg"}));
  // Help and version are accepted without an input or output, so the checks for missing files must
  // not apply to them.
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"-V"}).version);
}

TEST(CliOptions, MistakesNameTheOptionAndTheRange) {
  // Messages are compared whole, so a change of wording, unit or number format shows up here. The
  // cases about a value carry a valid input and output, which leaves the value as the only mistake
  // to report.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"in.wav", "-o", "x.wav", "--attack", "0.5"}, "--attack: 0.5 is out of range 1..100 ms"},
      {{"in.wav", "-o", "x.wav", "--release", "101"}, "--release: 101 is out of range 1..100 ms"},
      {{"in.wav", "-o", "x.wav", "--threshold", "3"}, "--threshold: 3 is out of range -60..0 dB"},
      {{"in.wav", "-o", "x.wav", "--slope", "0"}, "--slope: 0 is out of range 1..100"},
      {{"in.wav", "-o", "x.wav", "--softness", "-4.5"}, "--softness: -4.5 is out of range -4..0"},
      // Just past an end: the message shows what was typed, not a rounded 100 or 0.
      {{"in.wav", "-o", "x.wav", "--attack", "100.0000001"},
       "--attack: 100.0000001 is out of range 1..100 ms"},
      {{"in.wav", "-o", "x.wav", "--threshold=0.00000001"},
       "--threshold: 0.00000001 is out of range -60..0 dB"},
      {{"in.wav", "-o", "x.wav", "--attack", "fast"}, "--attack: 'fast' is not a number"},
      {{"in.wav", "-o", "x.wav", "--attack", "nan"}, "--attack: 'nan' is not a number"},
      {{"in.wav", "-o", "x.wav", "--attack"}, "--attack needs a value"},
      {{"in.wav", "-o", "x.wav", "--block", "0"}, "--block: 0 is out of range 1..65536"},
      {{"in.wav", "-o", "x.wav", "--precision", "16"}, "--precision: '16' must be 32 or 64"},
      {{"in.wav", "-o", "x.wav", "--format", "mp3"}, "--format: 'mp3' must be one of wav, aiff, flac, ogg"},
      {{"in.wav", "-o", "x.wav", "--bypass=1"}, "--bypass takes no value"},
      {{"in.wav", "-o", "x.ogg", "--quality", "1.5"}, "--quality: 1.5 is out of range 0..1"},
      {{"in.wav", "-o", "x.ogg", "--quality", "good"}, "--quality: 'good' is not a number"},
      {{"in.wav", "-o", "x.flac", "--compression", "9"}, "--compression: 9 is out of range 0..8"},
      {{"-", "-", "-o", "out"}, "only one input may be '-' (standard input)"},
      {{"in.wav", "-o", "x.wav", "--loud"}, "unknown option '--loud' (see --help)"},
      {{"in.wav"}, "no output given: use -o OUTPUT"},
      {{"-o", "x.wav"}, "no input file given"},
      {{}, "no input file given (see --help)"},
      {{"--demo", "d", "in.wav"}, "--demo takes no input or output files"},
  };
  for (const auto& c : cases) {
    // The joined arguments label a failure, since the table is walked with checks that let the
    // remaining cases run.
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(ErrorOf(c.args), c.message) << joined;
  }
}

TEST(CliOptions, ParamByTitleAnyCaseAlongsideTheNamedOptions) {
  // Both orders are covered: the threshold is given by title and then by its option (-30, then
  // -20), the attack by its option and then by title (5, then 7). In --param=softness=-1 the first
  // '=' ends the option's name and the second parts the title from the value.
  const Options o =
      Parse({"in.wav", "-o", "x.wav", "--param", "THRESHOLD=-30", "--threshold", "-20", "--param=softness=-1",
             "--attack", "5", "--param", "Attack=7", "--param", "bypass=1"});
  // The last value given wins, however it was given.
  EXPECT_DOUBLE_EQ(*o.Param(OruCli::kThreshold), -20.0);
  EXPECT_DOUBLE_EQ(*o.Param(OruCli::kAttack), 7.0);
  EXPECT_DOUBLE_EQ(*o.Param(OruCli::kSoftness), -1.0);
  EXPECT_DOUBLE_EQ(*o.Param(1651532147), 1.0);  // the bypass parameter, by its ID
  // Six settings leave four entries, because a repeated parameter replaces its earlier value
  // instead of adding another.
  EXPECT_EQ(o.params.size(), 4u);

  // The messages repeat the title as it was typed, not as the module spells it. A bypass of 0.5
  // lies within 0..1 and so passes the range check, but a stepped parameter must also land on a
  // step.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--param", "threshold"}, "--param: 'threshold' must be NAME=VALUE"},
      {{"--param", "=3"}, "--param: '=3' must be NAME=VALUE"},
      {{"--param", "loudness=3"},
       "--param: the module has no parameter 'loudness' (it has Preset, Bypass, Attack, Release, Threshold, "
       "Slope, "
       "Softness)"},
      {{"--param", "Threshold=-70"}, "--param Threshold: -70 is out of range -60..0 dB"},
      {{"--param", "slope=x"}, "--param slope: 'x' is not a number"},
      {{"--param", "bypass=0.5"}, "--param bypass: 0.5 is between steps (0..1 in steps of 1)"},
      // Bypass and the preset have no option of their own.
      {{"--preset", "0"}, "unknown option '--preset' (see --help)"},
  };
  for (const auto& c : cases) {
    // A complete input and output come first, so that a missing file cannot be the error reported
    // instead.
    std::vector<std::string> args = {"in.wav", "-o", "x.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(ErrorOf(args), c.message) << c.args[0];
  }
}

TEST(CliOptions, ParameterOptionsFollowTheModule) {
  const ParameterList other = OtherModule();
  // The name --block belongs to the fixed option, so the parameter titled Block can only be set
  // through --param. Both are given here with different values, 64 and 1, to show that neither
  // lands in the other.
  const OruCli::CommandLine c =
      ParseWith(other, {"in.wav", "-o", "x.wav", "--hold-time", "120", "--side-chain-hpf=80", "--param",
                        "mode=2", "--block", "64", "--param", "block=1"});
  ASSERT_EQ(c.status, OruCli::kExitOk) << c.error;
  EXPECT_EQ(c.options.block, 64);
  EXPECT_DOUBLE_EQ(*c.options.Param(13), 1.0);
  EXPECT_DOUBLE_EQ(*c.options.Param(10), 120.0);
  EXPECT_DOUBLE_EQ(*c.options.Param(11), 80.0);
  EXPECT_DOUBLE_EQ(*c.options.Param(12), 2.0);
  // An option of the expander's is unknown once another module's list is in use: the names come
  // from the list passed in, not from the tool.
  EXPECT_EQ(ErrorOf({"in.wav", "-o", "x.wav", "--attack", "5"}, other),
            "unknown option '--attack' (see --help)");
  EXPECT_EQ(ErrorOf({"in.wav", "-o", "x.wav", "--hold-time", "501"}, other),
            "--hold-time: 501 is out of range 0..500 ms");
  EXPECT_EQ(ErrorOf({"in.wav", "-o", "x.wav", "--hold-time"}, other), "--hold-time needs a value");
  // The read-only parameter is treated as absent, both when its title is looked up and when the
  // available ones are listed.
  EXPECT_EQ(ErrorOf({"in.wav", "-o", "x.wav", "--param", "gain reduction=3"}, other),
            "--param: the module has no parameter 'gain reduction' (it has Hold Time, Block, Side-chain HPF, "
            "Mode)");
  // Without a module only the fixed options are known.
  EXPECT_EQ(ErrorOf({"in.wav", "-o", "x.wav", "--threshold", "-20"}, {}),
            "unknown option '--threshold' (see --help)");
  EXPECT_EQ(ErrorOf({"in.wav", "-o", "x.wav", "--block", "64"}, {}), "(accepted)");

  // The expander's tool description is paired with the other module's list on purpose: the
  // parameter rows must follow the list.
  const std::string help = OruCli::HelpText(OruCli::ExpanderTool(), other);
  EXPECT_NE(help.find("  --hold-time MS      Hold Time (0..500 ms, default 50 ms)\n"), std::string::npos)
      << help;
  // The text normally starts at column 22, counted from 0. This option with its unit ends at
  // column 21, and two spaces are still kept after it, so its text starts at 23.
  EXPECT_NE(help.find("  --side-chain-hpf HZ  Side-chain HPF (20..2000 Hz, default 20 Hz)\n"),
            std::string::npos);
  EXPECT_NE(help.find("  --mode N  "), std::string::npos);
  EXPECT_EQ(help.find("  --block N  "), help.rfind("  --block N  "));  // listed once, as the fixed option
  // A parameter without an option of its own is still announced, in the row for --param.
  EXPECT_NE(help.find("also Block 0..1\n"), std::string::npos) << help;
  EXPECT_EQ(help.find("gain-reduction"), std::string::npos);
  EXPECT_EQ(help.find("--attack"), std::string::npos);
}

TEST(CliOptions, HelpListsWhatTheModuleReportsOrSaysWhyNot) {
  const std::string help = OruCli::HelpText(OruCli::ExpanderTool(), OruTest::ExpanderParameters());
  for (const char* line :
       {"  --release MS        how fast the gain falls (1..100 ms, default 10.0 ms)\n",
        "  --slope N           expansion ratio; large values gate (1..100, default 2)\n",
        "  --param NAME=VALUE  a parameter by title, any case, e.g. --param attack=10;\n"
        "                      also Preset 0..1, Bypass 0..1\n",
        "  -o, --output PATH   ",
        "  --block N           block size handed to the plug-in, in frames (default 512)\n"})
    EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
  // A line too long for the terminal puts the figures on the next one.
  EXPECT_NE(help.find("  --threshold DB      level below which the signal is expanded\n"
                      "                      (-60..0 dB, default 0.0 dB)\n"),
            std::string::npos)
      << help;
  // Measures each line without its newline against 79 columns. The threshold row shows why some
  // are split: 62 characters up to the end of the description and 28 more for the space and the
  // figures would make 90.
  for (std::size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(end - at, 79u) << help.substr(at, end - at);

  // With an empty list the reason passed in goes into the section's heading, so a user whose
  // module fails to load still gets help for the fixed options and learns why the rest is missing.
  const std::string without =
      OruCli::HelpText(OruCli::ExpanderTool(), {}, "m.so: cannot load module: broken");
  EXPECT_NE(without.find("Parameters (the module's own are not listed: m.so: cannot load module: broken):\n"),
            std::string::npos)
      << without;
  EXPECT_EQ(without.find("--attack"), std::string::npos);
  for (const char* fixed : {"--param NAME=VALUE", "--bypass", "--state FILE", "-o, --output PATH",
                            "--module PATH", "-V, --version"})
    EXPECT_NE(without.find(fixed), std::string::npos) << fixed;
}

TEST(CliOptions, ASecondToolAddsItsOwnRows) {
  struct GateOptions {
    Options common;
    std::string sidechain;
    bool dryRun = false;
  } g;
  // The rows are tied to the fields they are built from: parsing through them fills g, so g has to
  // outlive them. The extra rows go in before parsing, or their options would not be recognised.
  std::vector<OruCli::OptionRow> rows = OruCli::CommonRows(g.common);
  rows.push_back(OruCli::Text("sidechain", 0, "FILE", "Processing", "key input", g.sidechain));
  rows.push_back(OruCli::Switch("dry-run", 0, "Processing", "plan only", g.dryRun));
  OruCli::ParseArguments({"in.wav", "--sidechain", "key.wav", "--dry-run", "-o", "x.wav", "--hold-time=9"},
                         rows, g.common);
  // No row exists for --hold-time, and the parser is not given the module's list, so the option
  // has to wait until this step matches it to ID 10. Parameter values can therefore be read only
  // after resolving.
  OruCli::ResolveParameters(g.common, OtherModule());
  EXPECT_EQ(g.sidechain, "key.wav");
  EXPECT_TRUE(g.dryRun);
  EXPECT_EQ(g.common.output, "x.wav");
  EXPECT_DOUBLE_EQ(*g.common.Param(10), 9.0);
  EXPECT_EQ(
      OruCli::HelpLines(rows, "Processing").find("  --sidechain FILE    key input\n") != std::string::npos,
      true);
}

TEST(CliOptions, AnInstalledToolLooksBesideItselfAndABuiltOneInItsBuildFirst) {
  // Every path is set by hand, so the expected order does not depend on where the test runs or on
  // the user's home folder.
  OruCli::ModuleSearch s;
  s.buildTree = "/src/build";
  s.builtModule = "/src/build/OruExpander.vst3/Contents/x86_64-linux/OruExpander.so";
  s.home = "/home/u";
  // The part below the bundle's folder is the same in each place searched.
  const std::string lib = "/Contents/x86_64-linux/OruExpander.so";
  const std::vector<std::string> standard = {"/home/u/.vst3/OruExpander.vst3" + lib,
                                             "/usr/lib/vst3/OruExpander.vst3" + lib,
                                             "/usr/local/lib/vst3/OruExpander.vst3" + lib};
  const struct {
    std::string executable;
    std::vector<std::string> first;  // before the standard folders
  } cases[] = {
      {"/opt/oru/bin/oru-expand", {"/opt/oru/lib/vst3/OruExpander.vst3" + lib}},
      // The build folder's name as a prefix of another folder is not the build tree.
      {"/src/build-old/cli/oru-expand", {"/src/build-old/lib/vst3/OruExpander.vst3" + lib}},
      {"/src/build/cli/oru-expand", {s.builtModule, "/src/build/lib/vst3/OruExpander.vst3" + lib}},
      // Installed in /usr: its own place is the standard one, tried once.
      {"/usr/bin/oru-expand", {}},
  };
  // Only the executable changes between cases. Its own candidate lies in lib/vst3 beside the
  // folder that holds it: /opt/oru/bin leads to /opt/oru/lib/vst3.
  for (const auto& c : cases) {
    s.executable = c.executable;
    std::vector<std::string> expected = c.first;
    expected.insert(expected.end(), standard.begin(), standard.end());
    // For /usr/bin the tool's own place is already the second standard folder. It moves to the
    // front and is not repeated, which gives /usr/lib, home, /usr/local.
    if (c.first.empty()) std::swap(expected[0], expected[1]);  // /usr/lib/vst3 comes before ~/.vst3
    EXPECT_EQ(OruCli::ModuleCandidates(s), expected) << c.executable;
  }
}

TEST(CliOptions, EveryOptionWithAValueSaysItsDefault) {
  Options o;
  // Those that name what the run works on have none to say.
  const std::vector<std::string> noDefault = {"param", "save-state", "output", "demo"};
  // Going through the real rows means a new option that takes a value fails here until its help
  // mentions a default or its name joins the list above. An empty metavar marks a switch, which
  // takes no value and is passed over.
  for (const OruCli::OptionRow& row : OruCli::CommonRows(o)) {
    if (row.metavar.empty() || std::find(noDefault.begin(), noDefault.end(), row.name) != noDefault.end())
      continue;
    EXPECT_NE(row.help.find("default"), std::string::npos) << "--" << row.name << ": " << row.help;
  }
}
