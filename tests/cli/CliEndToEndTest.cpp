// oru-expand as users run it: generated audio files through the tool and the
// built plug-in module, compared sample by sample with a plain computation of
// the expander, and the error paths with their messages and exit codes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/AudioFile.h"
#include "cli/Signals.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/ExpanderReference.h"

extern char** environ;

using OruTest::Audio;
using OruTest::ExpanderReference;
using OruTest::ExpanderSettings;
using OruTest::ScratchDir;

namespace {

struct Result {
  int code = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program with stdout and stderr captured in files outside dir.
Result RunProgram(std::vector<std::string> all) {
  static ScratchDir logs;
  const std::string outPath = logs / "stdout", errPath = logs / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  return r;
}

Result RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {ORU_EXPAND};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(all);
}

// A bash command line, for pipes, process substitution and limits: the tool is
// "$T", the module "$M".
Result RunShell(const std::string& line) {
  return RunProgram({"/bin/bash", "-c", "T='" ORU_EXPAND "'; M='" ORU_MODULE "'; " + line});
}

std::vector<std::string> WithModule(std::vector<std::string> args) {
  args.insert(args.end(), {"--module", ORU_MODULE});
  return args;
}

std::vector<std::string> SettingsArgs(const ExpanderSettings& s) {
  auto num = [](double v) {
    std::ostringstream o;
    o.precision(17);
    o << v;
    return o.str();
  };
  return {"--attack", num(s.attackMs), "--release", num(s.releaseMs), "--threshold", num(s.thresholdDb),
          "--slope", num(s.slope), "--softness", num(s.softness)};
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
double WorstSteps(const std::vector<double>& input, const std::vector<double>& output, const ExpanderSettings& s,
                  double rate, double step) {
  ExpanderReference ref(s, rate);
  const std::vector<double> expected = ref.Process(input);
  EXPECT_EQ(output.size(), expected.size());
  double worst = 0.0;
  for (std::size_t k = 0; k < std::min(output.size(), expected.size()); ++k)
    worst = std::max(worst, std::fabs(output[k] - expected[k]) / step);
  return worst;
}

const ExpanderSettings kGate{2.0, 40.0, -30.0, 8.0, -1.0};

}  // namespace

TEST(OruExpand, MonoFileMatchesTheExpanderSampleBySample) {
  ScratchDir dir;
  const Audio in{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, {Speech(48000, 2.0, 7)}};
  OruTest::WriteAudio(dir / "in.wav", in);
  const Audio stored = OruTest::ReadAudio(dir / "in.wav");

  const struct {
    std::vector<std::string> extra;
    int format;
    double step;  // one step of the output format
  } cases[] = {
      {{}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608.0},
      {{"--block", "100", "--precision", "32"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608.0},
      {{"--block", "1", "--subtype", "double"}, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1e-15},
      {{"--block", "4096", "--format", "flac", "--subtype", "pcm16"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
       1.0 / 32768.0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string out = dir / ("out" + std::to_string(n++));
    auto args = WithModule(SettingsArgs(kGate));
    args.insert(args.end(), {dir / "in.wav", "-o", out, "-q"});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = RunTool(args);
    ASSERT_EQ(r.code, 0) << r.err;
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
  const Audio in{44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                 {Speech(44100, 1.5, 3), OruCli::Tone(44100, 1.5, 300.0, -36.0)}};
  OruTest::WriteAudio(dir / "st.flac", in);
  const Audio stored = OruTest::ReadAudio(dir / "st.flac");

  auto args = WithModule(SettingsArgs(kGate));
  args.insert(args.end(), {dir / "st.flac", "-o", dir / "out.flac"});
  const Result r = RunTool(args);
  ASSERT_EQ(r.code, 0) << r.err;
  const Audio got = OruTest::ReadAudio(dir / "out.flac");
  EXPECT_EQ(got.format, in.format);
  ASSERT_EQ(got.channels.size(), 2u);
  for (std::size_t c = 0; c < 2; ++c)
    EXPECT_LE(WorstSteps(stored.channels[c], got.channels[c], kGate, 44100, 1.0 / 32768.0), 1.0) << "channel " << c;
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
  save.insert(save.end(), {"--save-state", dir / "gate.state"});
  Result r = RunTool(save);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string state = Slurp(dir / "gate.state");
  ASSERT_EQ(state.size(), 44u);
  double threshold = 0;
  std::memcpy(&threshold, state.data() + 16, 8);
  EXPECT_NEAR(threshold, -30.0, 1e-9);

  // Loading it gives the same sound as the options; several files go into a folder.
  r = RunTool(WithModule({"--state", dir / "gate.state", dir / "a.wav", dir / "b.wav", "-o", dir / "out",
                      "--plot", dir / "out/plot.svg"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dir.List("out"), (std::vector<std::string>{"a.wav", "b.wav", "plot-a.svg", "plot-b.svg"}));
  for (const char* name : {"a.wav", "b.wav"}) {
    const Audio src = OruTest::ReadAudio(dir / name), got = OruTest::ReadAudio(dir / "out/" + name);
    EXPECT_LE(WorstSteps(src.channels[0], got.channels[0], kGate, 48000, 1.0 / 16777216.0), 1.0) << name;
  }
  EXPECT_NE(Slurp(dir / "out/plot-a.svg").find("threshold \u221230.0 dB"), std::string::npos);

  // An option given with a state overrides it; --bypass passes the audio through.
  r = RunTool(WithModule({"--state", dir / "gate.state", "--bypass", dir / "a.wav", "-o", dir / "bypassed.wav"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(OruTest::ReadAudio(dir / "bypassed.wav").channels, OruTest::ReadAudio(dir / "a.wav").channels);
}

TEST(OruExpand, ErrorsNameTheFileAndLeaveNothingBehind) {
  ScratchDir dir;
  OruTest::WriteAudio(dir / "in.wav", Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {Speech(48000, 0.5, 5)}});
  std::ofstream(dir / "text.wav") << "this is not audio";
  std::ofstream(dir / "existing.wav") << "keep me";
  std::ofstream(dir / "broken.so") << "not a shared library";
  const std::vector<std::string> before = dir.List();

  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;  // the start of the one line on stderr
  } cases[] = {
      {WithModule({dir / "missing.wav", "-o", dir / "out.wav"}), 1,
       dir / "missing.wav: cannot open: No such file or directory"},
      {WithModule({dir / "text.wav", "-o", dir / "out.wav"}), 1, dir / "text.wav: not a readable audio file ("},
      // A name is printed, never interpreted: no second line, no terminal escape.
      {WithModule({dir / "bad\nname\x1b[2J.wav", "-o", dir / "out.wav"}), 1,
       dir / "bad?name?[2J.wav: cannot open: No such file or directory"},
      {WithModule({dir / "in.wav", "-o", dir / "out.wav", "--threshold", "-70"}), 2,
       "--threshold: -70 is out of range -60..0 dB"},
      {WithModule({dir / "in.wav", "-o", dir / "existing.wav"}), 1,
       dir / "existing.wav: already exists (use --force to replace it)"},
      {WithModule({dir / "in.wav", dir / "missing.wav", "-o", dir / "outdir"}), 1,
       dir / "missing.wav: cannot open"},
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
      {WithModule({dir / "in.wav", "-o", dir / "o.wav", "--plot", dir / "p.svg", "--save-state", dir.path + "//p.svg", "-f"}), 1,
       dir.path + "//p.svg: would replace the output of " + (dir / "in.wav")},
      {WithModule({dir / "in.wav", "-o", dir / "o.wav", "--plot", dir.path + "/nowhere/../o.wav", "-f"}), 1,
       dir.path + "/nowhere/../o.wav: would be both the output and the plot of " + (dir / "in.wav")},
  };
  for (const auto& c : cases) {
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.code, c.code) << c.message << "\n" << r.err;
    const std::string prefix = "oru-expand: " + c.message;
    EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.List(), before) << c.message;
  }
  EXPECT_EQ(Slurp(dir / "existing.wav"), "keep me");

  // Two files that fail while being written at once still give one line.
  ::mkdir((dir / "taken").c_str(), 0777);
  std::ofstream(dir / "other.wav") << Slurp(dir / "in.wav");
  for (const char* name : {"in.wav", "other.wav"}) ::mkdir((dir / "taken/" + std::string(name)).c_str(), 0777);
  const Result both = RunTool(WithModule({dir / "in.wav", dir / "other.wav", "-o", dir / "taken", "-f", "--jobs", "2"}));
  EXPECT_EQ(both.code, 1);
  EXPECT_EQ(std::count(both.err.begin(), both.err.end(), '\n'), 1) << both.err;
  EXPECT_NE(both.err.find(": is a folder"), std::string::npos) << both.err;
  EXPECT_EQ(dir.List("taken"), (std::vector<std::string>{"in.wav", "other.wav"}));

  // A failure after the output folder was made (the plot's folder is missing)
  // leaves no empty folder behind.
  const Result late = RunTool(
      WithModule({dir / "in.wav", dir / "other.wav", "-o", dir / "fresh", "--plot", dir / "nowhere/p.svg", "-q"}));
  EXPECT_EQ(late.code, 1);
  EXPECT_EQ(std::count(late.err.begin(), late.err.end(), '\n'), 1) << late.err;
  EXPECT_FALSE(OruCli::PathExists(dir / "fresh"));

  // --force replaces, and only then.
  const Result forced = RunTool(WithModule({dir / "in.wav", "-o", dir / "existing.wav", "--force", "-q"}));
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(OruTest::ReadAudio(dir / "existing.wav").channels.size(), 1u);
}

TEST(OruExpand, HelpAndVersion) {
  const Result help = RunTool({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: oru-expand"), std::string::npos);
  EXPECT_NE(help.out.find("--threshold DB"), std::string::npos);
  const Result version = RunTool({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "oru-expand " ORU_VERSION "\n");
}

TEST(OruExpand, DemoWritesTheSignalTheResultAndThePlot) {
  ScratchDir dir;
  const Result r = RunTool(WithModule({"--demo", dir / "demo/nested"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dir.List("demo/nested"), (std::vector<std::string>{"speech-gated.svg", "speech-gated.wav", "speech.wav"}));
  const Audio in = OruTest::ReadAudio(dir / "demo/nested/speech.wav");
  const Audio out = OruTest::ReadAudio(dir / "demo/nested/speech-gated.wav");
  ASSERT_EQ(in.channels.size(), 1u);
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
  for (std::size_t k : {1000u, 7000u, 15000u}) poisoned[k] = std::nan("");
  OruTest::WriteAudio(dir / "nan.wav", Audio{48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {poisoned}});
  Audio wide{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}};
  wide.channels.assign(65, std::vector<double>(100, 0.1));
  OruTest::WriteAudio(dir / "wide.wav", wide);
  {
    // The data chunk claims 96000 bytes and holds 200.
    std::string bytes = Slurp(dir / "in.wav").substr(0, 44 + 200);
    const std::uint32_t claimed = 96000;
    std::memcpy(&bytes[40], &claimed, 4);
    std::ofstream(dir / "short.wav", std::ios::binary) << bytes;
  }
  const std::string d = dir.path;
  const std::string longName = std::string(240, 'n') + ".wav";

  const struct {
    std::string line;  // bash, in the scratch folder
    int code;
    std::string err;   // what stderr starts with; its lines are counted
    int errLines;
    std::string output;  // written and readable, with as many frames as in.wav
  } cases[] = {
      {"\"$T\" --module \"$M\" -q <(cat in.wav) -o piped.wav", 0, "", 0, "piped.wav"},
      {"cat in.wav | \"$T\" --module \"$M\" -q /dev/stdin -o stdin.wav", 0, "", 0, "stdin.wav"},
      {"mkfifo f; (sleep 0.3; cat in.wav > f) & \"$T\" --module \"$M\" -q f -o fifo.wav", 0, "", 0, "fifo.wav"},
      {"cat in.flac | \"$T\" --module \"$M\" -q /dev/stdin -o flac.wav", 0, "", 0, "flac.wav"},
      {"echo not audio | \"$T\" --module \"$M\" -q /dev/stdin -o x.wav", 1,
       "oru-expand: /dev/stdin: cannot be read as a stream (", 1, ""},
      {"\"$T\" --module \"$M\" -q wide.wav -o x.wav", 1, "oru-expand: wide.wav: has 65 channels; at most 64 are supported\n", 1, ""},
      {"\"$T\" --module \"$M\" -q short.wav -o short-out.wav", 0,
       "oru-expand: warning: short.wav: data ends early: 48000 frames expected, 100 read\n", 1, ""},
      {"\"$T\" --module \"$M\" -q in.wav -o " + longName, 0, "", 0, longName},
  };
  for (const auto& c : cases) {
    const Result r = RunShell("cd '" + d + "' && " + c.line);
    EXPECT_EQ(r.code, c.code) << c.line << "\n" << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.line;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.errLines) << c.line << "\n" << r.err;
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
  for (double x : cleaned.channels[0]) ASSERT_TRUE(std::isfinite(x));
}

TEST(OruExpand, FailuresNameTheUsersFileAndInterruptsTidyUp) {
  ScratchDir dir;
  OruTest::WriteAudio(dir / "in.wav", Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {Speech(48000, 0.02, 4)}});
  // A file size limit lets the small audio through and stops the plot.
  const Result full = RunShell("cd '" + dir.path + "' && trap '' XFSZ && ulimit -f 8 && \"$T\" --module \"$M\" -q in.wav -o out.wav --plot p.svg");
  EXPECT_EQ(full.code, 1) << full.err;
  EXPECT_EQ(full.err, "oru-expand: p.svg: write error: File too large\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.wav"});

  // Interrupted while reading: the folder made for the outputs goes again.
  const std::string wav = Slurp(dir / "in.wav");
  for (const char* f : {"f1", "f2"}) ASSERT_EQ(::mkfifo((dir / f).c_str(), 0600), 0);
  std::vector<std::string> args = WithModule({ORU_EXPAND, dir / "f1", dir / "f2", "-o", dir / "made", "-q"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  // Half of each file, and the pipes stay open.
  int writers[2];
  for (int i = 0; i < 2; ++i) {
    writers[i] = ::open((dir / (i ? "f2" : "f1")).c_str(), O_WRONLY);
    ASSERT_GE(writers[i], 0);
    ASSERT_EQ(::write(writers[i], wav.data(), wav.size() / 2), static_cast<ssize_t>(wav.size() / 2));
  }
  for (int i = 0; i < 500 && !OruCli::PathExists(dir / "made"); ++i) ::usleep(10000);
  EXPECT_TRUE(OruCli::PathExists(dir / "made"));
  ::usleep(100000);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int fd : writers) ::close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"f1", "f2", "in.wav"}));
}
