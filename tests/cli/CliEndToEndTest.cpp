// oru-expand as users run it: generated audio files through the tool and the
// built plug-in module, compared sample by sample with a plain computation of
// the expander, and the error paths with their messages and exit codes.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/AudioFile.h"
#include "cli/Signals.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/ExpanderReference.h"

using OruTest::Audio;
using OruTest::ExpanderReference;
using OruTest::ExpanderSettings;
using OruTest::ScratchDir;

namespace {

using OruTest::Result;
using OruTest::RunProgram;
using OruTest::Slurp;

// The arguments reach the tool as a list with no shell between them, so names with spaces,
// newlines or escape characters need no quoting.
Result RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {ORU_EXPAND};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(all);
}

// A bash command line, for pipes, process substitution and limits: the tool is
// "$T", the module "$M".
Result RunShell(const std::string& line) {
  // The paths are pasted inside single quotes, so they may hold spaces but no single quote. The
  // result carries the exit code of bash, which for a pipeline is that of its last command.
  return RunProgram({"/bin/bash", "-c", "T='" ORU_EXPAND "'; M='" ORU_MODULE "'; " + line});
}

// The module option goes at the end, so the arguments passed in must not finish with an option
// that still waits for its value.
std::vector<std::string> WithModule(std::vector<std::string> args) {
  args.insert(args.end(), {"--module", ORU_MODULE});
  return args;
}

std::vector<std::string> SettingsArgs(const ExpanderSettings& s) {
  auto num = [](double v) {
    std::ostringstream o;
    // 17 significant digits bring a double back unchanged from its text, so the tool is given the
    // same settings that the reference computes with.
    o.precision(17);
    o << v;
    return o.str();
  };
  return {"--attack",         num(s.attackMs), "--release",  num(s.releaseMs), "--threshold",
          num(s.thresholdDb), "--slope",       num(s.slope), "--softness",     num(s.softness)};
}

std::vector<double> Speech(double rate, double seconds, std::uint32_t seed) {
  OruCli::SpeechLikeShape shape;
  shape.sampleRate = rate;
  shape.seconds = seconds;
  shape.seed = seed;
  return OruCli::SpeechLike(shape);
}

// Largest difference from the reference run on what the file holds, in steps
// of the output format.
double WorstSteps(const std::vector<double>& input, const std::vector<double>& output,
                  const ExpanderSettings& s, double rate, double step) {
  // A new reference for each call starts without history, as a fresh run of the tool does. It
  // handles one channel, so callers with stereo files call once per channel.
  ExpanderReference ref(s, rate);
  const std::vector<double> expected = ref.Process(input);
  // A different length is recorded as a failure without leaving the function, because the ASSERT
  // macros need a void function. The loop then stops at the shorter of the two.
  EXPECT_EQ(output.size(), expected.size());
  double worst = 0.0;
  for (std::size_t k = 0; k < std::min(output.size(), expected.size()); ++k)
    worst = std::max(worst, std::fabs(output[k] - expected[k]) / step);
  return worst;
}

// Threshold, release, slope and softness differ from the module's defaults (0 dB, 10, 2 and -2),
// so a setting lost on its way to the module shows up as a difference in the audio.
const ExpanderSettings kGate{2.0, 40.0, -30.0, 8.0, -1.0};

}  // namespace

TEST(OruExpand, MonoFileMatchesTheExpanderSampleBySample) {
  ScratchDir dir;
  const Audio in{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, {Speech(48000, 2.0, 7)}};
  OruTest::WriteAudio(dir / "in.wav", in);
  // The generated samples are doubles and the file holds 24 bits, so the reference has to start
  // from what was stored. Comparing with the unrounded samples would count the input's rounding as
  // an error of the tool.
  const Audio stored = OruTest::ReadAudio(dir / "in.wav");

  // The block sizes 100, 1 and 4096 must not alter the result, since the reference knows nothing
  // of blocks. One step is 1/2^23 for 24 bits and 1/2^15 for 16 bits; the double file has no such
  // step, so 1e-15 serves as the tolerance.
  const struct {
    std::vector<std::string> extra;
    int format;
    double step;  // one step of the output format
  } cases[] = {
      {{}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608.0},
      {{"--block", "100", "--precision", "32"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608.0},
      {{"--block", "1", "--subtype", "double"}, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1e-15},
      // Sample by sample needs the dither off: it is on by default for 16 bits.
      {{"--block", "4096", "--format", "flac", "--subtype", "pcm16", "--no-dither"},
       SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
       1.0 / 32768.0},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The name has no extension, so the container must come from --format or, without that option,
    // from the input. The first two rows therefore expect WAV again.
    const std::string out = dir / ("out" + std::to_string(n++));
    auto args = WithModule(SettingsArgs(kGate));
    args.insert(args.end(), {dir / "in.wav", "-o", out, "-q"});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = RunTool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // With -q a successful run must leave standard error empty, not merely exit with 0.
    EXPECT_EQ(r.err, "");
    const Audio got = OruTest::ReadAudio(out);
    EXPECT_EQ(got.format, c.format);
    EXPECT_EQ(got.sampleRate, 48000);
    ASSERT_EQ(got.channels.size(), 1u);
    // Rounding to the format may land one step either way.
    EXPECT_LE(WorstSteps(stored.channels[0], got.channels[0], kGate, 48000, c.step), 1.0) << out;
  }
}

TEST(OruExpand, StereoChannelsRunThroughSeparateInstances) {
  ScratchDir dir;
  // Different material per channel: a shared instance would carry one
  // channel's gain into the other.
  const Audio in{44100,
                 SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                 {Speech(44100, 1.5, 3), OruCli::Tone(44100, 1.5, 300.0, -36.0)}};
  OruTest::WriteAudio(dir / "st.flac", in);
  // Read back for the same reason as above: 16-bit storage has already rounded the generated
  // samples.
  const Audio stored = OruTest::ReadAudio(dir / "st.flac");

  auto args = WithModule(SettingsArgs(kGate));
  // Dither is on by default for 16-bit output and would break the limit of one step below.
  args.insert(args.end(), {dir / "st.flac", "-o", dir / "out.flac", "--no-dither"});
  const Result r = RunTool(args);
  ASSERT_EQ(r.code, 0) << r.err;
  const Audio got = OruTest::ReadAudio(dir / "out.flac");
  EXPECT_EQ(got.format, in.format);
  ASSERT_EQ(got.channels.size(), 2u);
  // Each channel is compared with a reference of its own, so gain state passed from one channel to
  // the other would exceed the limit.
  for (std::size_t c = 0; c < 2; ++c)
    EXPECT_LE(WorstSteps(stored.channels[c], got.channels[c], kGate, 44100, 1.0 / 32768.0), 1.0)
        << "channel " << c;
  // The summary names the file and reports the reduction.
  EXPECT_NE(r.out.find(dir / "st.flac"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 ch, 44100 Hz"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", 50 ms frames reduced by median "), std::string::npos) << r.out;
}

TEST(OruExpand, StateFilesBypassAndSeveralFiles) {
  ScratchDir dir;
  const Audio in{48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {Speech(48000, 1.0, 11)}};
  OruTest::WriteAudio(dir / "a.wav", in);
  OruTest::WriteAudio(dir / "b.wav", Audio{48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {Speech(48000, 1.0, 12)}});

  // The saved state is the plug-in's own 44 bytes.
  auto save = WithModule(SettingsArgs(kGate));
  // No audio file is given: saving the state is a complete run by itself, and the settings go
  // through the module before they are written.
  save.insert(save.end(), {"--save-state", dir / "gate.state"});
  Result r = RunTool(save);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string state = Slurp(dir / "gate.state");
  ASSERT_EQ(state.size(), 44u);
  double threshold = 0;
  // The threshold is a double at byte 16 and the slope follows at byte 24, as the edited state
  // further down relies on. memcpy is used because the text's bytes need not be aligned for a
  // double.
  std::memcpy(&threshold, state.data() + 16, 8);
  EXPECT_NEAR(threshold, -30.0, 1e-9);

  // Loading it gives the same sound as the options; several files go into a folder.
  r = RunTool(WithModule({"--state", dir / "gate.state", dir / "a.wav", dir / "b.wav", "-o", dir / "out",
                          "--plot", dir / "out/plot.svg"}));
  ASSERT_EQ(r.code, 0) << r.err;
  // With two inputs the single plot name is split by stem: plot.svg becomes plot-a.svg and
  // plot-b.svg, so neither plot replaces the other.
  EXPECT_EQ(dir.List("out"), (std::vector<std::string>{"a.wav", "b.wav", "plot-a.svg", "plot-b.svg"}));
  for (const char* name : {"a.wav", "b.wav"}) {
    // The slash binds tighter than the plus, so the folder path is built first and the name is
    // then appended to that text. Hence "out/" needs its own closing slash.
    const Audio src = OruTest::ReadAudio(dir / name), got = OruTest::ReadAudio(dir / "out/" + name);
    // The files hold 32-bit floats, whose spacing between 0.5 and 1 is 2^-24, or 1/16777216; that
    // spacing serves as the step.
    EXPECT_LE(WorstSteps(src.channels[0], got.channels[0], kGate, 48000, 1.0 / 16777216.0), 1.0) << name;
  }
  // The plot writes negative numbers with the minus sign U+2212, so a search for an ordinary
  // hyphen would not find the text.
  EXPECT_NE(Slurp(dir / "out/plot-a.svg").find("threshold \u221230.0 dB"), std::string::npos);

  // An option given with a state overrides it; --bypass passes the audio through.
  r = RunTool(
      WithModule({"--state", dir / "gate.state", "--bypass", dir / "a.wav", "-o", dir / "bypassed.wav"}));
  ASSERT_EQ(r.code, 0) << r.err;
  // Input and output are both float files, so bypass can be held to exact equality with no
  // rounding allowance.
  EXPECT_EQ(OruTest::ReadAudio(dir / "bypassed.wav").channels, OruTest::ReadAudio(dir / "a.wav").channels);

  // Values outside the module's ranges are clamped by the plug-in, and said so in one line.
  std::string wild = state;
  // Both values lie below the module's limits of -60 dB and 1. Patching a state that was just
  // saved leaves its other bytes valid, so the out-of-range warning is the only complaint
  // expected.
  const double values[] = {-500.0, 0.0};  // threshold, slope
  std::memcpy(&wild[16], &values[0], 8);
  std::memcpy(&wild[24], &values[1], 8);
  std::ofstream(dir / "wild.state", std::ios::binary) << wild;
  r = RunTool(WithModule({"--state", dir / "wild.state", "--save-state", dir / "clamped.state"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "oru-expand: warning: " + dir / "wild.state" +
                       ": out of range, clamped: Threshold -500 dB -> -60 dB, Slope 0 -> 1\n");
  const std::string clamped = Slurp(dir / "clamped.state");
  ASSERT_EQ(clamped.size(), 44u);
  std::memcpy(&threshold, clamped.data() + 16, 8);
  // The saved file must hold the limit itself, exactly, which shows that the clamped values and
  // not the loaded ones are in use.
  EXPECT_EQ(threshold, -60.0);
  r = RunTool(WithModule({"--state", dir / "gate.state", "--save-state", dir / "again.state"}));
  // Loading a state whose values are in range must give no warning, so the message above cannot
  // come from loading as such.
  EXPECT_EQ(r.err, "");
}

TEST(OruExpand, ErrorsNameTheFileAndLeaveNothingBehind) {
  ScratchDir dir;
  OruTest::WriteAudio(dir / "in.wav",
                      Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {Speech(48000, 0.5, 5)}});
  std::ofstream(dir / "text.wav") << "this is not audio";
  std::ofstream(dir / "existing.wav") << "keep me";
  std::ofstream(dir / "broken.so") << "not a shared library";
  // Taken after the fixtures are made. The listing after each case has to equal it, so a leftover
  // output, plot or temporary file fails that case.
  const std::vector<std::string> before = dir.List();

  // The codes separate the kinds of failure: 1 for a file that cannot be read or written, 2 for a
  // mistake on the command line, 3 for a module that does not load.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;  // the start of the one line on stderr
  } cases[] = {
      {WithModule({dir / "missing.wav", "-o", dir / "out.wav"}), 1,
       dir / "missing.wav: cannot open: No such file or directory"},
      {WithModule({dir / "text.wav", "-o", dir / "out.wav"}), 1,
       dir / "text.wav: not a readable audio file ("},
      // A name is printed, never interpreted: no second line, no terminal escape.
      {WithModule({dir / "bad\nname\x1b[2J.wav", "-o", dir / "out.wav"}), 1,
       dir / "bad?name?[2J.wav: cannot open: No such file or directory"},
      {WithModule({dir / "in.wav", "-o", dir / "out.wav", "--threshold", "-70"}), 2,
       "--threshold: -70 is out of range -60..0 dB"},
      {WithModule({dir / "in.wav", "-o", dir / "existing.wav"}), 1,
       dir / "existing.wav: already exists (use --force to replace it)"},
      {{dir / "in.wav", "-o", dir / "out.wav", "--module", dir / "broken.so"}, 3, dir / "broken.so: "},
      {{dir / "in.wav", "-o", dir / "out.wav", "--module", dir / "nothing.vst3"}, 3, dir / "nothing.vst3: "},
      {WithModule({dir / "in.wav", "-o", dir / "out.wav", "--state", dir / "in.wav"}), 1,
       dir / "in.wav: not a plug-in state (expected 44 bytes"},
      // --force replaces outputs, never an input or another output of the run.
      {WithModule({dir / "in.wav", "-o", dir / "out.wav", "--save-state", dir / "in.wav", "-f"}), 1,
       dir / "in.wav: would replace the input " + (dir / "in.wav")},
      {WithModule({dir / "in.wav", "-o", dir / "out.wav", "--save-state", dir / "out.wav", "-f"}), 1,
       dir / "out.wav: would replace the output of " + (dir / "in.wav")},
      // However the names are spelled.
      {WithModule({dir / "in.wav", "-o", dir / "out.wav", "--save-state", dir.path + "/./out.wav", "-f"}), 1,
       dir.path + "/./out.wav: would replace the output of " + (dir / "in.wav")},
      {WithModule({dir / "in.wav", "-o", dir / "o.wav", "--plot", dir / "p.svg", "--save-state",
                   dir.path + "//p.svg", "-f"}),
       1, dir.path + "//p.svg: would replace the output of " + (dir / "in.wav")},
      {WithModule({dir / "in.wav", "-o", dir / "o.wav", "--plot", dir.path + "/nowhere/../o.wav", "-f"}), 1,
       dir.path + "/nowhere/../o.wav: would be both the output and the plot of " + (dir / "in.wav")},
  };
  for (const auto& c : cases) {
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.code, c.code) << c.message << "\n" << r.err;
    // Only the start is compared, because the rest of some messages is worded by the audio library
    // or the system's loader.
    const std::string prefix = "oru-expand: " + c.message;
    EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
    // One newline means one message line. It also catches the name with a newline in it, which
    // would add a second line if it were printed raw.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.List(), before) << c.message;
  }
  // Two things are needed for a refused output: the listing shows the name is still there, and
  // this shows its contents were not touched.
  EXPECT_EQ(Slurp(dir / "existing.wav"), "keep me");

  // Two files that fail while being written at once: a line each, naming it.
  ::mkdir((dir / "taken").c_str(), 0777);
  // A second input with the same audio; both inputs have a folder of the same name waiting in
  // "taken", so neither output can be put in place, even with -f.
  std::ofstream(dir / "other.wav") << Slurp(dir / "in.wav");
  for (const char* name : {"in.wav", "other.wav"})
    ::mkdir((dir / "taken/" + std::string(name)).c_str(), 0777);
  const Result both =
      RunTool(WithModule({dir / "in.wav", dir / "other.wav", "-o", dir / "taken", "-f", "--jobs", "2"}));
  EXPECT_EQ(both.code, 1);
  // Two jobs report at about the same time, so the order of the lines is left open: they are
  // counted, and each is searched for with its newline to show it is whole.
  EXPECT_EQ(std::count(both.err.begin(), both.err.end(), '\n'), 2) << both.err;
  EXPECT_NE(both.err.find(dir / "taken/in.wav: is a folder\n"), std::string::npos) << both.err;
  EXPECT_NE(both.err.find(dir / "taken/other.wav: is a folder\n"), std::string::npos) << both.err;
  // The folders that stood in the way must survive -f, and no partly written file may lie beside
  // them.
  EXPECT_EQ(dir.List("taken"), (std::vector<std::string>{"in.wav", "other.wav"}));

  // A failure after the output folder was made (the plot's folder is missing)
  // leaves no empty folder behind.
  const Result late = RunTool(WithModule(
      {dir / "in.wav", dir / "other.wav", "-o", dir / "fresh", "--plot", dir / "nowhere/p.svg", "-q"}));
  // Both inputs fail on the same missing plot folder, each with its own line, and the audio
  // already processed for them must not stay behind either.
  EXPECT_EQ(late.code, 1);
  EXPECT_EQ(std::count(late.err.begin(), late.err.end(), '\n'), 2) << late.err;
  EXPECT_FALSE(OruCli::PathExists(dir / "fresh"));

  // --force replaces, and only then.
  const Result forced = RunTool(WithModule({dir / "in.wav", "-o", dir / "existing.wav", "--force", "-q"}));
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(OruTest::ReadAudio(dir / "existing.wav").channels.size(), 1u);
}

TEST(OruExpand, HelpAndVersion) {
  // No module is named here, yet --threshold is one of the module's own parameters, so the tool
  // must have found its build's module by itself.
  const Result help = RunTool({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: oru-expand"), std::string::npos);
  EXPECT_NE(help.out.find("--threshold DB"), std::string::npos);
  const Result version = RunTool({"--version"});
  EXPECT_EQ(version.code, 0);
  // The whole output is compared, so a further line or a module message on standard output would
  // fail the test.
  EXPECT_EQ(version.out, "oru-expand " ORU_VERSION "\n");
}

TEST(OruExpand, ParametersTheirRangesAndHelpComeFromTheModule) {
  ScratchDir dir;
  OruTest::WriteAudio(dir / "in.wav",
                      Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, {Speech(48000, 0.5, 9)}});
  std::ofstream(dir / "broken.so") << "not a shared library";

  // Each value lies just outside a limit, and the messages quote the limits the module reports.
  // The --param row echoes the name as it was typed, and an unknown name is answered with the list
  // of titles.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } mistakes[] = {
      {{"--attack", "0.5"}, "--attack: 0.5 is out of range 1..100 ms"},
      {{"--release", "101"}, "--release: 101 is out of range 1..100 ms"},
      {{"--threshold", "3"}, "--threshold: 3 is out of range -60..0 dB"},
      {{"--slope", "0"}, "--slope: 0 is out of range 1..100"},
      {{"--softness", "-4.5"}, "--softness: -4.5 is out of range -4..0"},
      {{"--param", "THRESHOLD=-70"}, "--param THRESHOLD: -70 is out of range -60..0 dB"},
      {{"--param", "loud=1"},
       "--param: the module has no parameter 'loud' (it has Preset, Bypass, Attack, Release, Threshold, "
       "Slope, "
       "Softness)"},
  };
  for (const auto& m : mistakes) {
    std::vector<std::string> args = {dir / "in.wav", "-o", dir / "out.wav"};
    args.insert(args.end(), m.args.begin(), m.args.end());
    const Result r = RunTool(WithModule(args));
    EXPECT_EQ(r.code, 2) << m.message;
    // The complete text is compared here, so a second message or a missing newline fails too.
    EXPECT_EQ(r.err, "oru-expand: " + m.message + "\n");
  }

  // --param by title in any case does what the named options do, bypass included.
  Result r = RunTool(
      WithModule({dir / "in.wav", "-o", dir / "named.wav", "--threshold", "-30", "--slope", "8", "-q"}));
  ASSERT_EQ(r.code, 0) << r.err;
  r = RunTool(WithModule(
      {dir / "in.wav", "-o", dir / "generic.wav", "--param", "Threshold=-30", "--param", "SLOPE=8", "-q"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(OruTest::ReadAudio(dir / "generic.wav").channels, OruTest::ReadAudio(dir / "named.wav").channels);
  // This gives the equality above its meaning: had both runs ignored their settings, the two
  // outputs would also match each other, but then they would equal the input as well.
  EXPECT_NE(OruTest::ReadAudio(dir / "named.wav").channels, OruTest::ReadAudio(dir / "in.wav").channels);
  r = RunTool(WithModule(
      {dir / "in.wav", "-o", dir / "bypassed.wav", "--threshold", "-30", "--param", "bypass=1", "-q"}));
  ASSERT_EQ(r.code, 0) << r.err;
  // The threshold of -30 was just shown to alter this audio, so an unchanged result proves that
  // bypass=1 took effect and did not merely meet settings that do nothing.
  EXPECT_EQ(OruTest::ReadAudio(dir / "bypassed.wav").channels, OruTest::ReadAudio(dir / "in.wav").channels);

  const Result help = RunTool(WithModule({"--help"}));
  EXPECT_EQ(help.code, 0);
  // The searched text includes the line break and the indent, so the column layout of the help is
  // part of what is checked, along with the range and default of the module.
  EXPECT_NE(help.out.find("  --threshold DB      level below which the signal is expanded\n"
                          "                      (-60..0 dB, default 0.0 dB)\n"),
            std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("  --softness K        knee width as a power of ten (-4..0, default -2.0)\n"),
            std::string::npos);
  EXPECT_NE(help.out.find("also Preset 0..1, Bypass 0..1\n"), std::string::npos);

  // Without a module the help still comes, says why in a line and lists the fixed options.
  const Result bare = RunTool({"--help", "--module", dir / "broken.so"});
  EXPECT_EQ(bare.code, 0);
  EXPECT_NE(bare.out.find("Parameters (the module's own are not listed: " + (dir / "broken.so") +
                          ": cannot load module"),
            std::string::npos)
      << bare.out;
  // The module's options must be absent altogether, since a list built into the tool could
  // disagree with the module that is really loaded.
  EXPECT_EQ(bare.out.find("--attack"), std::string::npos);
  EXPECT_NE(bare.out.find("  -o, --output PATH   "), std::string::npos);
  // A mistake seen without the module comes before the module's failure.
  EXPECT_EQ(RunTool({dir / "in.wav", "--module", dir / "broken.so"}).code, 2);
  EXPECT_EQ(
      RunTool({dir / "in.wav", "-o", dir / "x.wav", "--slope", "3", "--module", dir / "broken.so"}).code, 3);
}

TEST(OruExpand, AnInstalledCopyTakesTheModuleBesideItNotTheBuildTrees) {
  ScratchDir dir;
  OruTest::WriteAudio(dir / "in.wav",
                      Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {Speech(48000, 0.2, 4)}});
  // The bundle layout as seen from usr/bin: up one level, then lib/vst3, with the binary under
  // Contents in the folder for the architecture.
  const std::string lib = dir / "usr/lib/vst3/OruExpander.vst3/Contents/x86_64-linux";
  ASSERT_TRUE(OruCli::MakeFolders(dir / "usr/bin") && OruCli::MakeFolders(dir / "home") &&
              OruCli::MakeFolders(lib));
  // HOME points to an empty folder, so a plug-in installed for the user who runs the tests cannot
  // be picked up. The change of folder lets the later lines use short names.
  const std::string env = "cd '" + dir.path + "' && HOME='" + (dir / "home") + "' ";
  ASSERT_EQ(RunShell("cp \"$T\" '" + (dir / "usr/bin/oru-expand") + "'").code, 0);

  // Nothing beside it: the build tree's module is not among the places tried.
  Result r = RunShell(env + "usr/bin/oru-expand in.wav -o a.wav");
  // The search may cover places outside the scratch folder, and a module found there lets the run
  // succeed. The checks read the message for a module not found, so they apply only to code 3.
  if (r.code == 3) {
    EXPECT_NE(r.err.find(lib + "/OruExpander.so, "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(ORU_MODULE), std::string::npos) << r.err;
  }
  // What lies beside it is what it loads.
  std::ofstream(lib + "/OruExpander.so") << "not a shared library";
  r = RunShell(env + "usr/bin/oru-expand in.wav -o b.wav");
  EXPECT_EQ(r.code, 3);
  // rfind with position 0 tests the start of the text. A file that does not load must be reported
  // at its own path, not passed over in favour of a module from another place.
  EXPECT_EQ(r.err.rfind("oru-expand: " + lib + "/OruExpander.so: cannot load module", 0), 0u) << r.err;
  // Overwrites the unusable file with the real module, so the same copy of the tool now succeeds
  // through the same path.
  ASSERT_EQ(RunShell("cp \"$M\" '" + lib + "/OruExpander.so'").code, 0);
  r = RunShell(env + "usr/bin/oru-expand -q in.wav -o c.wav");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(OruCli::PathExists(dir / "c.wav"));
  // The tool in its build tree finds that build's module by itself.
  r = RunShell(env + "\"$T\" --help");
  EXPECT_NE(r.out.find("  --attack MS "), std::string::npos) << r.out;
}

TEST(OruExpand, DemoWritesTheSignalTheResultAndThePlot) {
  ScratchDir dir;
  // Neither "demo" nor "nested" exists yet, so the tool has to make both levels.
  const Result r = RunTool(WithModule({"--demo", dir / "demo/nested"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dir.List("demo/nested"),
            (std::vector<std::string>{"speech-gated.svg", "speech-gated.wav", "speech.wav"}));
  const Audio in = OruTest::ReadAudio(dir / "demo/nested/speech.wav");
  const Audio out = OruTest::ReadAudio(dir / "demo/nested/speech-gated.wav");
  ASSERT_EQ(in.channels.size(), 1u);
  // These repeat the settings that --demo uses inside the tool. Change both together, or the
  // comparison below no longer measures the right curve.
  const ExpanderSettings demo{1.0, 60.0, -42.0, 12.0, -1.0};
  EXPECT_LE(WorstSteps(in.channels[0], out.channels[0], demo, in.sampleRate, 1.0 / 8388608.0), 1.0);
  EXPECT_NE(r.out.find("speech-gated.wav: 8.00 s, 1 ch, 48000 Hz"), std::string::npos) << r.out;
  EXPECT_NE(Slurp(dir / "demo/nested/speech-gated.svg").find("Static transfer curve"), std::string::npos);
}

TEST(OruExpand, HostileInputsGiveOneLineOrAWarningNeverAHang) {
  ScratchDir dir;
  const Audio in{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {Speech(48000, 0.5, 9)}};
  OruTest::WriteAudio(dir / "in.wav", in);
  OruTest::WriteAudio(dir / "in.flac", Audio{48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, in.channels});
  std::vector<double> poisoned = Speech(48000, 0.5, 9);
  // The three places lie within the 24000 frames of half a second, and the summary further down
  // must count exactly 3. The file is written as float because integer PCM cannot hold a NaN.
  for (std::size_t k : {1000u, 7000u, 15000u}) poisoned[k] = std::nan("");
  OruTest::WriteAudio(dir / "nan.wav", Audio{48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {poisoned}});
  Audio wide{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}};
  // 65 channels is one more than the tool accepts; 100 frames keep the file small.
  wide.channels.assign(65, std::vector<double>(100, 0.1));
  OruTest::WriteAudio(dir / "wide.wav", wide);
  {
    // The data chunk claims 96000 bytes and holds 200.
    std::string bytes = Slurp(dir / "in.wav").substr(0, 44 + 200);
    const std::uint32_t claimed = 96000;
    // Byte 40 holds the size of the data chunk. The claimed 96000 bytes stand for 48000 frames,
    // which gives the "48000 frames expected, 100 read" in the table.
    std::memcpy(&bytes[40], &claimed, 4);
    std::ofstream(dir / "short.wav", std::ios::binary) << bytes;
  }
  const std::string d = dir.path;
  // The name is 244 bytes long. File systems on Linux commonly allow 255, so a temporary name that
  // adds more than 11 bytes to it could not be created.
  const std::string longName = std::string(240, 'n') + ".wav";

  // The first four rows feed the tool from sources that cannot seek, so the header and audio have
  // to be read in one pass. The delayed writer makes the tool wait on a FIFO that has no data yet.
  const struct {
    std::string line;  // bash, in the scratch folder
    int code;
    std::string err;  // what stderr starts with; its lines are counted
    int errLines;
    std::string output;  // written and readable, with as many frames as in.wav
  } cases[] = {
      {"\"$T\" --module \"$M\" -q <(cat in.wav) -o piped.wav", 0, "", 0, "piped.wav"},
      {"cat in.wav | \"$T\" --module \"$M\" -q /dev/stdin -o stdin.wav", 0, "", 0, "stdin.wav"},
      {"mkfifo f; (sleep 0.3; cat in.wav > f) & \"$T\" --module \"$M\" -q f -o fifo.wav", 0, "", 0,
       "fifo.wav"},
      {"cat in.flac | \"$T\" --module \"$M\" -q /dev/stdin -o flac.wav", 0, "", 0, "flac.wav"},
      {"echo not audio | \"$T\" --module \"$M\" -q /dev/stdin -o x.wav", 1,
       "oru-expand: /dev/stdin: cannot be read as a stream (", 1, ""},
      {"\"$T\" --module \"$M\" -q wide.wav -o x.wav", 1,
       "oru-expand: wide.wav: has 65 channels; at most 64 are supported\n", 1, ""},
      {"\"$T\" --module \"$M\" -q short.wav -o short-out.wav", 0,
       "oru-expand: warning: short.wav: data ends early: 48000 frames expected, 100 read\n", 1, ""},
      {"\"$T\" --module \"$M\" -q in.wav -o " + longName, 0, "", 0, longName},
  };
  for (const auto& c : cases) {
    const Result r = RunShell("cd '" + d + "' && " + c.line);
    EXPECT_EQ(r.code, c.code) << c.line << "\n" << r.err;
    // An empty expectation matches any text here; for those rows the line count of 0 below is what
    // demands silence.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.line;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.errLines) << c.line << "\n" << r.err;
    // The truncated file has no output named in its row, since its result cannot have as many
    // frames as in.wav.
    if (!c.output.empty()) {
      EXPECT_EQ(OruTest::ReadAudio(dir / c.output).channels[0].size(), in.channels[0].size()) << c.line;
    }
  }
  // Nothing hidden is left anywhere.
  for (const std::string& name : dir.List()) EXPECT_NE(name[0], '.') << name;

  // Non-finite samples are counted, and none reaches the file.
  const Result r = RunTool(WithModule({dir / "nan.wav", "-o", dir / "nan-out.wav"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(", 3 non-finite input samples replaced by silence"), std::string::npos) << r.out;
  const Audio cleaned = OruTest::ReadAudio(dir / "nan-out.wav");
  // One NaN fed into the gain computation could spoil all samples after it, so the whole file is
  // checked and not just the three places.
  for (double x : cleaned.channels[0]) ASSERT_TRUE(std::isfinite(x));
}

TEST(OruExpand, FailuresNameTheUsersFileAndInterruptsTidyUp) {
  ScratchDir dir;
  OruTest::WriteAudio(dir / "in.wav",
                      Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {Speech(48000, 0.02, 4)}});
  // A file size limit lets the small audio through and stops the plot.
  const Result full = RunShell(
      "cd '" + dir.path +
      "' && trap '' XFSZ && ulimit -f 8 && \"$T\" --module \"$M\" -q in.wav -o out.wav --plot p.svg");
  // 0.02 s are 960 frames, about 2 KB at 16 bits, while bash counts the limit in units of 1024
  // bytes, here 8192. Ignoring XFSZ is inherited by the tool, so the oversized write returns an
  // error instead of ending the process.
  EXPECT_EQ(full.code, 1) << full.err;
  EXPECT_EQ(full.err, "oru-expand: p.svg: write error: File too large\n");
  // The audio fitted within the limit, yet out.wav must be missing too: an input whose plot fails
  // leaves none of its outputs.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.wav"});

  // Interrupted while reading: the folder made for the outputs goes again.
  const std::string wav = Slurp(dir / "in.wav");
  // A FIFO lets the test decide how much the tool gets to read, so the signal arrives at a known
  // point and does not depend on the machine's speed.
  for (const char* f : {"f1", "f2"}) ASSERT_EQ(::mkfifo((dir / f).c_str(), 0600), 0);
  // Built by hand with the program first, because this run needs the process ID for the signal,
  // while RunTool returns after the program has ended.
  std::vector<std::string> args = WithModule({ORU_EXPAND, dir / "f1", dir / "f2", "-o", dir / "made", "-q"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // posix_spawn finds the end of the arguments by this null. The pointers refer into args, which
  // must stay unchanged until the call.
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  // Half of each file, and the pipes stay open.
  int writers[2];
  for (int i = 0; i < 2; ++i) {
    // Opening a FIFO for writing blocks until a reader opens it. Both opens return only if the
    // tool opens the second input while the first is still incomplete.
    writers[i] = ::open((dir / (i ? "f2" : "f1")).c_str(), O_WRONLY);
    ASSERT_GE(writers[i], 0);
    // Half of this small file is about 1 KB, less than a pipe holds, so the write finishes at once
    // even if the tool is not reading yet.
    ASSERT_EQ(::write(writers[i], wav.data(), wav.size() / 2), static_cast<ssize_t>(wav.size() / 2));
  }
  // Polls for at most 500 times 10 ms, or 5 seconds, so a tool that never makes the folder fails
  // the test and does not hang it.
  for (int i = 0; i < 500 && !OruCli::PathExists(dir / "made"); ++i) ::usleep(10000);
  EXPECT_TRUE(OruCli::PathExists(dir / "made"));
  ::usleep(100000);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Closed only after the process has ended. An earlier close would look like the end of the file,
  // and the tool would handle a short input and not an interrupt.
  for (int fd : writers) ::close(fd);
  // The tool must exit by itself with 128 + 15 = 143, as a shell reports a terminated program;
  // dying directly from the signal would leave no chance to remove the folder.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"f1", "f2", "in.wav"}));
}

TEST(OruExpand, StandardInputAndOutputThroughSox) {
  ScratchDir dir;
  OruTest::WriteAudio(
      dir / "in.wav",
      Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, {Speech(48000, 1.0, 21), Speech(48000, 1.0, 22)}});
  const std::string d = "'" + dir.path + "'/";
  // The run between plain files sets the standard that the piped run has to reproduce exactly.
  ASSERT_EQ(RunTool(WithModule({dir / "in.wav", "-o", dir / "direct.wav", "-q"})).code, 0);

  // sox on both sides: the audio alone on standard output, every line on standard error.
  Result r = RunShell("sox " + d + "in.wav -t wav - | \"$T\" --module \"$M\" - -o - 2>" + d +
                      "err | sox -t wav - " + d + "piped.wav");
  // The code belongs to the last sox in the pipeline. Trouble in the tool itself shows in the
  // "err" file and in the audio read below.
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string said = Slurp(dir / "err");
  // Both names appear as "-". The summary has moved to standard error, because text on standard
  // output would corrupt the audio stream.
  EXPECT_EQ(said.rfind("- -> -: 1.00 s, 2 ch, 48000 Hz", 0), 0u) << said;
  EXPECT_EQ(OruTest::ReadAudio(dir / "piped.wav").channels, OruTest::ReadAudio(dir / "direct.wav").channels);

  // Another container when asked for; nothing on standard output but the file.
  r = RunShell("\"$T\" --module \"$M\" -q --format flac - -o - < " + d + "in.wav > " + d + "out.flac");
  ASSERT_EQ(r.code, 0) << r.err;
  // Only the container was asked for, so the 24 bits of the input must be kept.
  EXPECT_EQ(OruTest::ReadAudio(dir / "out.flac").format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"direct.wav", "err", "in.wav", "out.flac", "piped.wav"}));

  const Result twice = RunTool(WithModule({"-", "-", "-o", dir / "x"}));
  // Standard input can be read just once, so naming it twice is refused as a command-line mistake
  // before any audio is read.
  EXPECT_EQ(twice.code, 2);
  EXPECT_EQ(twice.err, "oru-expand: only one input may be '-' (standard input)\n");
}

TEST(OruExpand, BatchesRunEveryReadableFileAndNameEveryFailure) {
  ScratchDir dir;
  // mkdir makes one level at a time, so day2 has to come before day2/late.
  for (const char* sub : {"day1", "day2", "day2/late"}) ::mkdir((dir / sub).c_str(), 0777);
  const Audio take{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, {Speech(48000, 0.3, 31)}};
  for (const char* name : {"day1/take.wav", "day2/take.wav", "day2/late/take.wav"})
    OruTest::WriteAudio(dir / name, take);
  std::ofstream(dir / "day1/notes.wav") << "not audio";

  // A recorder's day folders: the same names, kept apart by their folders.
  Result r = RunTool(WithModule({dir / "day1/take.wav", dir / "day1/notes.wav", dir / "day2/take.wav",
                                 dir / "day2/missing.wav", dir / "day2/late/take.wav", "-o", dir / "out",
                                 "--keep-folders", "--plot", dir / "out/p.svg"}));
  // One unreadable input is enough for code 1, although the three good files are completed, as the
  // loop below checks.
  EXPECT_EQ(r.code, 1);
  // The text is compared whole, so the messages must come in the order of the inputs, notes.wav
  // before missing.wav.
  EXPECT_EQ(r.err, "oru-expand: " + dir / "day1/notes.wav" +
                       ": not a readable audio file (Format not recognised.)\n" + "oru-expand: " +
                       dir / "day2/missing.wav" + ": cannot open: No such file or directory\n");
  // One plot name for three inputs with one stem: the plots need the folders too.
  for (const char* name : {"out/day1/take.wav", "out/day2/take.wav", "out/day2/late/take.wav"})
    EXPECT_EQ(OruTest::ReadAudio(dir / name).channels[0].size(), take.channels[0].size()) << name;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 6) << r.out;  // a summary and a plot line each

  // Names from a template; one input into a folder that does not exist yet.
  r = RunTool(WithModule({dir / "day1/take.wav", dir / "day2/take.wav", "-o", dir / "named", "--name",
                          "{n}-{stem}-gated", "--format", "flac", "-q"}));
  ASSERT_EQ(r.code, 0) << r.err;
  // {n} counts the inputs from 1, and the extension is not part of the template here: it follows
  // from --format.
  EXPECT_EQ(dir.List("named"), (std::vector<std::string>{"1-take-gated.flac", "2-take-gated.flac"}));
  // The closing slash marks the output as a folder. Without it a single input would take "new" as
  // the name of the file to write.
  r = RunTool(WithModule({dir / "day1/take.wav", "-o", dir / "new/", "-q"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dir.List("new"), std::vector<std::string>{"take.wav"});

  r = RunTool(WithModule({dir / "day1/take.wav", dir / "day2/take.wav", "-o", dir / "clash"}));
  // Both inputs map to clash/take.wav. The run has to refuse this and name both sources, since the
  // later file would otherwise replace the earlier.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("would be written from both " + dir / "day1/take.wav" + " and " +
                       dir / "day2/take.wav" + " (see --keep-folders and --name)"),
            std::string::npos)
      << r.err;
  r = RunTool(WithModule({dir / "day1/take.wav", "-o", dir / "x/", "--name", "{stem}.{bad}"}));
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "oru-expand: --name: unknown field {bad} (use {stem}, {ext}, {n})\n");
}

namespace {

// Each record of a --report file as one line of text: a done file as its
// summary line reads (without the speed), then the other fields. Any line
// that is not a whole JSON object with every field fails the script.
const char* const kReadReport = R"(
import json, sys
keys = {"input", "output", "status", "reason", "frames", "channels", "rate", "seconds", "realtime", "level_db",
        "median_reduction_db", "p95_reduction_db", "gated_share", "non_finite", "parameters", "tool", "version"}
def reduction(db): return "muted" if db >= 120 else "%.1f dB" % db
def level(db): return "muted" if db <= -120 else "%+.2f dB" % db
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line)
    assert set(r) == keys, sorted(r)
    params = " ".join("%s=%g" % kv for kv in sorted(r["parameters"].items()))
    tail = " | %s | %s %s" % (params, r["tool"], r["version"])
    if r["status"] == "done":
        print("%s -> %s: %.2f s, %d ch, %d Hz, level %s, 50 ms frames reduced by median %s, "
              "95th percentile %s, gated %.0f %% of the time | %d frames, %d non-finite, realtime %s%s"
              % (r["input"], r["output"], r["seconds"], r["channels"], r["rate"], level(r["level_db"]),
                 reduction(r["median_reduction_db"]), reduction(r["p95_reduction_db"]), 100 * r["gated_share"],
                 r["frames"], r["non_finite"], "ok" if r["realtime"] > 0 else r["realtime"], tail))
    else:
        assert r["frames"] is None and r["level_db"] is None
        print("%s -> %s: %s: %s%s" % (r["input"], r["output"], r["status"], r["reason"], tail))
)";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Workers finish in varying order, so the lines are sorted to make two lists comparable.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The report's records as text, sorted; fails the test when the script does.
std::vector<std::string> ReadReport(const ScratchDir& dir, const std::string& report) {
  // The script stays in the scratch folder, so list the top folder before calling this; the tests
  // that use it list only subfolders afterwards.
  std::ofstream(dir / "read-report.py") << kReadReport;
  const Result r = RunProgram({"/usr/bin/python3", dir / "read-report.py", report});
  // The script's assertions and JSON errors arrive as a non-zero exit, and its traceback is shown
  // as the reason.
  EXPECT_EQ(r.code, 0) << r.err;
  return Lines(r.out);
}

// Audio files by their samples and format (a float file's PEAK chunk carries
// the second it was written), anything else byte for byte.
void ExpectSameFiles(const ScratchDir& dir, const std::string& a, const std::string& b) {
  // The listings are compared first because the loop follows the names in the first folder alone;
  // a file found only in the second would not be noticed there.
  EXPECT_EQ(dir.List(a), dir.List(b));
  for (const std::string& name : dir.List(a)) {
    const std::string x = dir / (a + "/" + name), y = dir / (b + "/" + name);
    // FLAC files take the other branch and must match byte for byte, so their header has to be
    // reproducible as well.
    if (std::filesystem::path(name).extension() == ".wav") {
      const OruTest::Audio ax = OruTest::ReadAudio(x), ay = OruTest::ReadAudio(y);
      EXPECT_EQ(ax.format, ay.format) << name;
      EXPECT_EQ(ax.channels, ay.channels) << name;
    } else {
      EXPECT_EQ(Slurp(x), Slurp(y)) << name;
    }
  }
}

}  // namespace

TEST(OruExpandBatch, ShardsCoverTheListOnceAndMatchOneRun) {
  ScratchDir dir;
  std::string list;
  for (int i = 1; i <= 6; ++i) {
    const std::string name = i == 3 ? "with space.wav" : "s" + std::to_string(i) + ".wav";
    OruTest::WriteAudio(dir / name,
                        Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {Speech(48000, 1.0, 20 + i)}});
    list += name + "\n";
  }
  OruTest::WriteAudio(
      dir / "st.flac",
      Audio{44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, {Speech(44100, 1.0, 31), Speech(44100, 1.0, 32)}});
  std::ofstream(dir / "text.wav") << "this is not audio";
  // A repeat, and an input of the list given again on the command line.
  std::ofstream(dir / "list") << list << "st.flac\ntext.wav\ns1.wav\n";
  const std::string run = "cd '" + dir.path + "' && ";
  const std::string tool = "\"$T\" --module \"$M\" --threshold -30 --attack 3 --files-from list s2.wav ";

  // One run over everything, one file at a time: the failure stops nothing.
  const Result whole = RunShell(run + tool + "-o all --jobs 1");
  EXPECT_EQ(whole.code, 1) << whole.err;
  EXPECT_EQ(whole.err.rfind("oru-expand: text.wav: not a readable audio file", 0), 0u) << whole.err;
  EXPECT_EQ(std::count(whole.err.begin(), whole.err.end(), '\n'), 1) << whole.err;
  // s1.wav and s2.wav were each given twice and must neither clash with themselves nor be written
  // twice.
  EXPECT_EQ(dir.List("all"), (std::vector<std::string>{"s1.wav", "s2.wav", "s4.wav", "s5.wav", "s6.wav",
                                                       "st.flac", "with space.wav"}));

  // Four workers side by side, sharing one report; the one with text.wav fails.
  const Result sharded =
      RunShell(run + "parallel --jobs 4 " + tool + "-o sharded -q --report report --shard {%}/4 ::: 1 2 3 4");
  EXPECT_EQ(sharded.code, 1) << sharded.err;  // parallel: the number of workers that failed
  ExpectSameFiles(dir, "all", "sharded");

  // The records say what the summary lines say, each input once.
  std::vector<std::string> expected;
  for (const std::string& line : Lines(whole.out)) {
    // Without the speed, which differs from run to run.
    const auto speed = line.find("x realtime, ");
    ASSERT_NE(speed, std::string::npos) << line;
    // Cuts out the field between the last comma before "x realtime, " and the end of that
    // 12-character text. "level L, 85x realtime, 50 ms" becomes "level L, 50 ms".
    const auto from = line.rfind(", ", speed) + 2;
    std::string record = line.substr(0, from) + line.substr(speed + 12);
    // The 8 characters of " -> all/" give way to the folder of the sharded run. The input name in
    // front is untouched, and as it differs in each line the sorted order holds.
    record.replace(record.find(" -> all/"), 8, " -> sharded/");
    const bool stereo = record.rfind("st.flac", 0) == 0;
    // The files last one second, so the number of frames equals the sample rate. Attack and
    // Threshold come from the command line; the other values are the module's defaults, in the
    // script's alphabetical order.
    expected.push_back(
        record + " | " + (stereo ? "44100" : "48000") +
        " frames, 0 non-finite, realtime ok | Attack=3 Bypass=0 Release=10 Slope=2 Softness=-2 "
        "Threshold=-30 | oru-expand " ORU_VERSION);
  }
  ASSERT_EQ(expected.size(), 7u) << whole.out;
  // Figures, not the cap: the report's numbers are compared as the summary rounds them.
  EXPECT_EQ(whole.out.find("muted"), std::string::npos) << whole.out;
  std::vector<std::string> records = ReadReport(dir, dir / "report");
  const auto failed =
      std::find_if(records.begin(), records.end(), [](const std::string& r) { return r[0] == 't'; });
  ASSERT_NE(failed, records.end());
  // The output is null in the JSON record of a failed input, which Python prints as None.
  EXPECT_EQ(failed->rfind("text.wav -> None: failed: text.wav: not a readable audio file (", 0), 0u)
      << *failed;
  EXPECT_NE(failed->find(") | Attack=3 "), std::string::npos) << *failed;
  // Taken out only after the last use of the iterator, which erase makes invalid. The seven done
  // records remain.
  records.erase(failed);
  EXPECT_EQ(records, expected);

  // A job array --array=4-6 as Slurm numbers it.
  int failedTasks = 0;
  // The array starts at 4, so the IDs 4, 5 and 6 must become the shards 1/3, 2/3 and 3/3. Using
  // the ID directly as K would be out of range.
  for (int id = 4; id <= 6; ++id) {
    const Result task = RunShell(run + "SLURM_ARRAY_JOB_ID=77 SLURM_ARRAY_TASK_ID=" + std::to_string(id) +
                                 " SLURM_ARRAY_TASK_MIN=4 SLURM_ARRAY_TASK_MAX=6 SLURM_ARRAY_TASK_COUNT=3 " +
                                 tool + "-o slurm -q --report slurm.jsonl --shard slurm");
    EXPECT_LE(task.code, 1) << task.err;
    // Each code is 0 or 1, as checked just above, so the sum counts the failed tasks.
    failedTasks += task.code;
  }
  EXPECT_EQ(failedTasks, 1);  // the one with text.wav
  ExpectSameFiles(dir, "all", "slurm");
  // Seven done records and one failed: the three tasks append to one report without replacing each
  // other's lines.
  EXPECT_EQ(ReadReport(dir, dir / "slurm.jsonl").size(), 8u);
}

TEST(OruExpandBatch, AnInterruptedRunResumesWithWhatIsLeft) {
  ScratchDir dir;
  for (const char* name : {"a", "b", "c", "d", "e"})
    OruTest::WriteAudio(dir / (std::string(name) + ".wav"),
                        Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, {Speech(48000, 0.4, 40 + name[0])}});
  // Listed backwards on purpose: the tool sorts the list, so a and b still come before c.
  std::ofstream(dir / "list") << "e.wav\nd.wav\nc.wav\nb.wav\na.wav\n";
  // Must run while c.wav is still an ordinary file, as it provides the results that the resumed
  // run is measured against.
  ASSERT_EQ(
      RunShell("cd '" + dir.path + "' && \"$T\" --module \"$M\" -q --files-from list -o reference").code, 0);

  // c.wav is a FIFO that delivers half the file: the run hangs there, with
  // a and b done, until it is stopped.
  const std::string wav = Slurp(dir / "c.wav");
  ::unlink((dir / "c.wav").c_str());
  ASSERT_EQ(::mkfifo((dir / "c.wav").c_str(), 0600), 0);
  const std::string report = dir / "report";
  std::vector<std::string> args = WithModule({ORU_EXPAND, "--files-from", "list", "-o", "out", "-q", "--jobs",
                                              "1", "--report", "report", "--skip-existing"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The tool starts inside the scratch folder, so the short names in the arguments resolve there
  // and the report records them just as the resumed run does.
  posix_spawn_file_actions_addchdir_np(&actions, dir.path.c_str());
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Blocks until the tool opens c.wav for reading.
  const int writer = ::open((dir / "c.wav").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  // 0.4 s at 24 bits is about 57.6 KB. Half of it stays below the 64 KB that a Linux pipe holds by
  // default, so the write cannot block here.
  ASSERT_EQ(::write(writer, wav.data(), wav.size() / 2), static_cast<ssize_t>(wav.size() / 2));
  // Two records mean that a and b are finished. The wait ends after 5 seconds at the latest, and
  // the listing below then shows what was missing.
  for (int i = 0; i < 500 && Lines(Slurp(report)).size() < 2; ++i) ::usleep(10000);
  ::usleep(100000);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  // Only whole outputs, nothing half-written.
  EXPECT_EQ(dir.List("out"), (std::vector<std::string>{"a.wav", "b.wav"}));

  // Resumed with the same command line, the file back in its place.
  ::unlink((dir / "c.wav").c_str());
  // The complete file returns under the same name, after the FIFO has been unlinked; otherwise
  // this would open the pipe and wait for a reader.
  std::ofstream(dir / "c.wav", std::ios::binary) << wav;
  // Run without -q this time, since the "skipped (exists)" line on standard output is checked
  // below.
  const Result resumed = RunShell("cd '" + dir.path +
                                  "' && \"$T\" --module \"$M\" --files-from list -o out "
                                  "--jobs 1 --report report --skip-existing");
  EXPECT_EQ(resumed.code, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("a.wav -> out/a.wav: skipped (exists)\n"), std::string::npos) << resumed.out;
  ExpectSameFiles(dir, "reference", "out");
  std::vector<std::string> runs;
  // Reduces each record to its names and outcome. A done record continues with its seconds, such
  // as "0.40 s", and a digit sorts before the 's' of "skipped", so for one input the done entry
  // comes first.
  for (const std::string& record : ReadReport(dir, report))
    runs.push_back(record.substr(0, record.find(": ")) +
                   (record.find(": skipped: ") != std::string::npos ? " skipped" : " done"));
  // Each input done once: a and b by the first run, the rest by the second.
  EXPECT_EQ(runs, (std::vector<std::string>{"a.wav -> out/a.wav done", "a.wav -> out/a.wav skipped",
                                            "b.wav -> out/b.wav done", "b.wav -> out/b.wav skipped",
                                            "c.wav -> out/c.wav done", "d.wav -> out/d.wav done",
                                            "e.wav -> out/e.wav done"}));
}

TEST(OruExpandBatch, ListsWithAnyNamesWorkersSharingAReportAndMistakes) {
  ScratchDir dir;
  // Each name would break one way of passing it on: splitting at spaces, splitting at lines,
  // trimming, or taking a leading dash for an option.
  const std::vector<std::string> names = {"with space.wav", "new\nline.wav", " lead.wav", "-dash.wav"};
  for (const std::string& name : names)
    OruTest::WriteAudio(dir / name, Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {Speech(48000, 0.1, 50)}});
  const Result found =
      RunShell("cd '" + dir.path +
               "' && find . -name '*.wav' -print0 | \"$T\" --module \"$M\" -q --files-from - "
               "--null -o out");
  EXPECT_EQ(found.code, 0) << found.err;
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(dir.List("out"), sorted);

  // Two workers appending thousands of records at once: every line whole.
  std::string missing;
  // None of these files exist, so each input costs almost nothing but still yields a record. The
  // 200 characters appear in the input and again in the reason, making the records over 400 bytes
  // long.
  for (int i = 0; i < 2000; ++i) missing += std::string(200, 'm') + std::to_string(i) + ".wav\n";
  std::ofstream(dir / "missing") << missing;
  const std::string worker = "\"$T\" --module \"$M\" -q --files-from missing -o none --report shared & ";
  const Result two = RunShell("cd '" + dir.path + "' && { " + worker + worker + "wait; }");
  // A plain "wait" returns 0 whatever the workers returned, so this checks the shell line; the
  // report shows what the workers did.
  EXPECT_EQ(two.code, 0) << two.err;
  const std::vector<std::string> records = ReadReport(dir, dir / "shared");
  // 2000 records from each of two workers. Interleaved writes would produce lines that are not
  // valid JSON and so fail in the script, and a lost record would lower the count.
  EXPECT_EQ(records.size(), 4000u);
  if (!records.empty()) {
    EXPECT_NE(records[0].find(": failed: m"), std::string::npos) << records[0];
  }

  // Written only now, because the find command above takes in each .wav file in the folder and
  // would have added it to the list.
  OruTest::WriteAudio(dir / "in.wav",
                      Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {Speech(48000, 0.1, 51)}});
  // The rows lean on what went before: "out" is the folder made by the first run, which is why it
  // cannot be opened as a report. The Slurm variable is removed in case the tests themselves run
  // in a job array.
  const struct {
    std::string line;
    int code;
    std::string err;
  } mistakes[] = {
      {"env -u SLURM_ARRAY_TASK_ID \"$T\" --module \"$M\" in.wav -o x --shard slurm", 2,
       "oru-expand: --shard slurm: SLURM_ARRAY_TASK_ID is not set (not inside a Slurm job array?)\n"},
      {"\"$T\" --module \"$M\" in.wav -o x --skip-existing -f", 2,
       "oru-expand: --skip-existing and --force exclude each other\n"},
      {"\"$T\" --module \"$M\" -o x --files-from nothing", 1,
       "oru-expand: nothing: cannot open: No such file or directory\n"},
      {"\"$T\" --module \"$M\" in.wav -o x --report out", 1,
       "oru-expand: out: cannot open for appending: Is a directory\n"},
      {"\"$T\" --module \"$M\" in.wav -o x --report ./in.wav", 1,
       "oru-expand: ./in.wav: would append to the input in.wav\n"},
  };
  for (const auto& m : mistakes) {
    const Result r = RunShell("cd '" + dir.path + "' && " + m.line);
    EXPECT_EQ(r.code, m.code) << m.line;
    EXPECT_EQ(r.err, m.err) << m.line;
  }
  // All five mistakes named x as the output, so each has to be noticed before the folder is made
  // or must clear it away again.
  EXPECT_FALSE(OruCli::PathExists(dir / "x"));
}
