// The tool's file layer: saved states, output formats, and output that
// appears only when complete.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "cli/AudioFile.h"
#include "cli/MonoExpander.h"
#include "tests/cli/CliTestSupport.h"

using namespace OruCli;
using OruTest::ScratchDir;

TEST(CliState, LayoutIsFiveLittleEndianDoublesAndABypassWord) {
  ExpanderState s;  // the plug-in's defaults
  s.bypassed = true;
  const std::vector<std::uint8_t> expected = {
      0, 0, 0, 0, 0, 0, 0x24, 0x40, 0, 0, 0, 0, 0, 0, 0x24, 0x40, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0,    0x40, 0, 0, 0, 0, 0, 0, 0,    0xc0, 1, 0, 0, 0};
  EXPECT_EQ(EncodeState(s), expected);

  ExpanderState back;
  ASSERT_TRUE(DecodeState(expected, back));
  EXPECT_DOUBLE_EQ(back.values[kSoftness], -2.0);
  EXPECT_TRUE(back.bypassed);
  // Any non-zero word means bypassed; other lengths are not states.
  std::vector<std::uint8_t> odd = expected;
  odd[40] = 0;
  odd[43] = 0x80;
  ASSERT_TRUE(DecodeState(odd, back));
  EXPECT_TRUE(back.bypassed);
  EXPECT_FALSE(DecodeState(std::vector<std::uint8_t>(40), back));
  EXPECT_FALSE(DecodeState(std::vector<std::uint8_t>(45), back));
}

TEST(CliFormats, KeepsTheInputUnlessToldOtherwise) {
  const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  const int wavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  const struct {
    int input;
    std::string container, subtype, path;
    int expected;
  } cases[] = {
      {wav16, "", "", "out.wav", wav16},
      {wav16, "", "", "out", wav16},                                   // no extension: as the input
      {wav16, "", "", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},  // extension picks the container
      {wav16, "aiff", "", "out.wav", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {wavFloat, "flac", "", "o", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},  // FLAC has no float
      {wav16, "ogg", "", "o", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "wav", "", "o", wavFloat},
      {wav16, "", "pcm24", "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {wav16, "", "pcm8", "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {wav16, "", "pcm8", "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
      {SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, "", "", "out.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
      {SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, "wav", "", "o", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
      {SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, "", "", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseOutputFormat(c.input, c.container, c.subtype, c.path, 2, 48000), c.expected)
        << c.container << "/" << c.subtype << "/" << c.path;

  const struct {
    std::string container, subtype, path;
    int rate;
    std::string message;
  } refused[] = {
      {"flac", "float", "x.flac", 48000, "x.flac: cannot write 32-bit float in FLAC with 1 channel(s) at 48000 Hz"},
      // Opus encodes only a few rates; the refusal must come before anything is written.
      {"", "", "x.opus", 44100, "x.opus: cannot write Opus in Ogg with 1 channel(s) at 44100 Hz"},
      {"ogg", "opus", "x", 22050, "x: cannot write Opus in Ogg with 1 channel(s) at 22050 Hz"},
  };
  for (const auto& c : refused) {
    try {
      ChooseOutputFormat(wav16, c.container, c.subtype, c.path, 1, c.rate);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const FileError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(ChooseOutputFormat(wav16, "", "", "x.opus", 1, 48000), SF_FORMAT_OGG | SF_FORMAT_OPUS);
}

TEST(CliOutput, AppearsOnlyOnCommitAndNeverReplacesUnasked) {
  ScratchDir dir;
  const std::string target = dir / "out.txt";
  {
    PendingFile pending(target, false);
    WriteBytes(pending.TempPath(), "partial");
    EXPECT_FALSE(PathExists(target));
  }  // abandoned: nothing left behind
  EXPECT_TRUE(dir.List().empty());

  WriteFileAtomically(target, "first", false);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"out.txt"});
  EXPECT_THROW(WriteFileAtomically(target, "second", false), FileError);
  EXPECT_THROW(PendingFile(target, false), FileError);

  // A name that appears while the output is being written is not replaced either.
  const std::string racy = dir / "racy.txt";
  {
    PendingFile pending(racy, false);
    WriteBytes(pending.TempPath(), "ours");
    std::ofstream(racy) << "theirs";
    EXPECT_THROW(pending.Commit(), FileError);
  }
  std::string content;
  std::getline(std::ifstream(racy), content);
  EXPECT_EQ(content, "theirs");

  WriteFileAtomically(target, "second", true);
  std::getline(std::ifstream(target), content);
  EXPECT_EQ(content, "second");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.txt", "racy.txt"}));
}

TEST(CliOutput, ReaderNamesTheFileAndTheReason) {
  ScratchDir dir;
  std::ofstream(dir / "notes.wav") << "not audio at all";
  const struct {
    std::string path, prefix;
  } cases[] = {
      {dir / "missing.wav", dir / "missing.wav: cannot open: No such file or directory"},
      {dir / "notes.wav", dir / "notes.wav: not a readable audio file ("},
      {dir.path, dir.path + ": is a folder, not an audio file"},
  };
  for (const auto& c : cases) {
    try {
      AudioReader reader(c.path);
      ADD_FAILURE() << c.path << " opened";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.prefix.size()), c.prefix);
    }
  }
}

TEST(CliOutput, ReaderTakesEveryNameAsAFileName) {
  // "-" is an ordinary file here, never standard input; stdin holds other audio
  // so that reading it would show.
  ScratchDir dir;
  OruTest::WriteAudio(dir / "-", OruTest::Audio{22050, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {std::vector<double>(300, 0.25)}});
  OruTest::WriteAudio(dir / "stdin.wav", OruTest::Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {std::vector<double>(10, 0.5)}});
  const int savedIn = ::dup(0);
  const int other = ::open((dir / "stdin.wav").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ::dup2(other, 0);
  ::close(other);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path.c_str()), 0);
  int rate = 0;
  std::int64_t frames = 0;
  try {
    AudioReader reader("-");
    rate = reader.Info().samplerate;
    frames = reader.Info().frames;
  } catch (const FileError& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_EQ(::chdir(cwd), 0);
  ::dup2(savedIn, 0);
  ::close(savedIn);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(frames, 300);
}
