// Command-line parsing: parameters in their units with their ranges, and the
// messages users see for mistakes.
#include <gtest/gtest.h>

#include "cli/Options.h"

using OruCli::Options;
using OruCli::ParseArguments;
using OruCli::UsageError;

namespace {

Options Parse(std::vector<std::string> args) { return ParseArguments(args); }

std::string ErrorOf(std::vector<std::string> args) {
  try {
    ParseArguments(args);
  } catch (const UsageError& e) {
    return e.what();
  }
  return "(accepted)";
}

}  // namespace

TEST(CliOptions, ParametersAndSwitches) {
  const Options o = Parse({"in.wav", "--attack", "1", "--release=100", "--threshold", "-60", "--slope", "100",
                           "--softness", "-4", "--bypass", "--block", "64", "--precision", "32", "-o", "out.flac",
                           "--format", "flac", "--subtype", "pcm24", "-f", "-q", "--jobs", "3"});
  ASSERT_EQ(o.inputs, std::vector<std::string>{"in.wav"});
  EXPECT_EQ(o.output, "out.flac");
  EXPECT_DOUBLE_EQ(*o.params[OruCli::kAttack], 1.0);
  EXPECT_DOUBLE_EQ(*o.params[OruCli::kRelease], 100.0);
  EXPECT_DOUBLE_EQ(*o.params[OruCli::kThreshold], -60.0);
  EXPECT_DOUBLE_EQ(*o.params[OruCli::kSlope], 100.0);
  EXPECT_DOUBLE_EQ(*o.params[OruCli::kSoftness], -4.0);
  EXPECT_TRUE(o.bypass && o.force && o.quiet);
  EXPECT_EQ(o.block, 64);
  EXPECT_FALSE(o.doublePrecision);
  EXPECT_EQ(o.format, "flac");
  EXPECT_EQ(o.subtype, "pcm24");
  EXPECT_EQ(o.jobs, 3);
}

TEST(CliOptions, DefaultsAndFileLists) {
  const Options o = Parse({"a.wav", "b.wav", "-o", "outdir", "--", "-odd.wav"});
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.wav", "b.wav", "-odd.wav"}));
  for (const auto& p : o.params) EXPECT_FALSE(p.has_value());
  EXPECT_EQ(o.block, 512);
  EXPECT_TRUE(o.doublePrecision);
  EXPECT_FALSE(o.force);
  // A state or a curve alone needs no audio.
  EXPECT_NO_THROW(Parse({"--threshold", "-20", "--save-state", "s.bin"}));
  EXPECT_NO_THROW(Parse({"--plot", "c.svg"}));
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"-V"}).version);
}

TEST(CliOptions, MistakesNameTheOptionAndTheRange) {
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
      {{"in.wav", "-o", "x.wav", "--attack", "100.0000001"}, "--attack: 100.0000001 is out of range 1..100 ms"},
      {{"in.wav", "-o", "x.wav", "--threshold=0.00000001"}, "--threshold: 0.00000001 is out of range -60..0 dB"},
      {{"in.wav", "-o", "x.wav", "--attack", "fast"}, "--attack: 'fast' is not a number"},
      {{"in.wav", "-o", "x.wav", "--attack", "nan"}, "--attack: 'nan' is not a number"},
      {{"in.wav", "-o", "x.wav", "--attack"}, "--attack needs a value"},
      {{"in.wav", "-o", "x.wav", "--block", "0"}, "--block: 0 is out of range 1..65536"},
      {{"in.wav", "-o", "x.wav", "--precision", "16"}, "--precision: '16' must be 32 or 64"},
      {{"in.wav", "-o", "x.wav", "--format", "mp3"}, "--format: 'mp3' must be one of wav, aiff, flac, ogg"},
      {{"in.wav", "-o", "x.wav", "--bypass=1"}, "--bypass takes no value"},
      {{"in.wav", "-o", "x.wav", "--loud"}, "unknown option '--loud' (see --help)"},
      {{"in.wav"}, "no output given: use -o OUTPUT"},
      {{"-o", "x.wav"}, "no input file given"},
      {{}, "no input file given (see --help)"},
      {{"--demo", "d", "in.wav"}, "--demo takes no input or output files"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(ErrorOf(c.args), c.message) << joined;
  }
}
