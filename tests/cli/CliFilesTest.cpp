// The tool's file layer: saved states, output formats, and output that
// appears only when complete.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "cli/AudioFile.h"
#include "cli/MonoExpander.h"
#include "tests/cli/CliTestSupport.h"

using namespace OruCli;
using OruTest::ScratchDir;

// Each test builds its own data, calls the file layer and compares bytes, format codes, directory
// listings or error texts, so none depends on another's result. Tests that touch the disk work
// inside a scratch folder, and refusals are observed as a FileError whose text is part of the
// contract. Table rows report failures without stopping, so one bad row does not hide the rest.
// Two tests change the working directory and one also replaces descriptor 0; both are process-wide
// and are put back at the end.
TEST(CliState, LayoutIsFiveLittleEndianDoublesAndABypassWord) {
  ExpanderState s;  // the plug-in's defaults
  s.bypassed = true;
  // Least significant byte first, so a double's sign and exponent come last: 0x24, 0x40 ends 10.0,
  // 0x40 alone ends 2.0 and 0xc0 ends -2.0. The values are 10, 10, 0, 2 and -2, then the four-byte
  // word 1: 5 * 8 + 4 = 44 bytes.
  const std::vector<std::uint8_t> expected = {0,    0,    0, 0, 0, 0, 0x24, 0x40, 0, 0,    0, 0, 0, 0, 0x24,
                                              0x40, 0,    0, 0, 0, 0, 0,    0,    0, 0,    0, 0, 0, 0, 0,
                                              0,    0x40, 0, 0, 0, 0, 0,    0,    0, 0xc0, 1, 0, 0, 0};
  EXPECT_EQ(EncodeState(s), expected);

  ExpanderState back;
  ASSERT_TRUE(DecodeState(expected, back));
  EXPECT_DOUBLE_EQ(back.values[kSoftness], -2.0);
  EXPECT_TRUE(back.bypassed);
  // Any non-zero word means bypassed; other lengths are not states.
  std::vector<std::uint8_t> odd = expected;
  // The word becomes 0x80000000: its low byte is zero and only the top bit is set, so testing the
  // first byte alone, or for the value 1, would miss it.
  odd[40] = 0;
  odd[43] = 0x80;
  ASSERT_TRUE(DecodeState(odd, back));
  EXPECT_TRUE(back.bypassed);
  // 40 bytes are the five doubles without the bypass word, and 45 are one byte too many; the
  // length must be exactly 44.
  EXPECT_FALSE(DecodeState(std::vector<std::uint8_t>(40), back));
  EXPECT_FALSE(DecodeState(std::vector<std::uint8_t>(45), back));
}

// An explicit container beats the path's extension, which beats the input's container. The sample
// type follows the input where the container can hold it, otherwise a substitute is chosen: float
// becomes 24-bit in FLAC, and Vorbis becomes float in WAV. "pcm8" is unsigned in WAV but signed in
// AIFF, and an extensible WAV input stays extensible when WAV is asked for.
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

  // Float inherited from the input is quietly lowered for FLAC, but float asked for by name is an
  // error. The message gives the path, sample type, container, channel count and rate.
  const struct {
    std::string container, subtype, path;
    int rate;
    std::string message;
  } refused[] = {
      {"flac", "float", "x.flac", 48000,
       "x.flac: cannot write 32-bit float in FLAC with 1 channel(s) at 48000 Hz"},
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
  // The same request that failed at 44100 Hz passes at 48000, so the rate alone caused the
  // refusal. The extension also selects Opus here, not the Vorbis that a plain "ogg" container
  // gives.
  EXPECT_EQ(ChooseOutputFormat(wav16, "", "", "x.opus", 1, 48000), SF_FORMAT_OGG | SF_FORMAT_OPUS);
}

TEST(CliOutput, AppearsOnlyOnCommitAndNeverReplacesUnasked) {
  ScratchDir dir;
  const std::string target = dir / "out.txt";
  {
    // Leaving the scope without Commit must remove the temporary file, which the empty listing
    // below confirms.
    PendingFile pending(target, false);
    WriteBytes(pending.TempPath(), "partial");
    EXPECT_FALSE(PathExists(target));
  }  // abandoned: nothing left behind
  EXPECT_TRUE(dir.List().empty());

  WriteFileAtomically(target, "first", false);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"out.txt"});
  EXPECT_THROW(WriteFileAtomically(target, "second", false), FileError);
  // The constructor itself refuses an existing target, so a caller learns of the clash before
  // producing any output.
  EXPECT_THROW(PendingFile(target, false), FileError);

  // A name that appears while the output is being written is not replaced either.
  const std::string racy = dir / "racy.txt";
  {
    // The name is still free here, so the constructor's check passes; Commit has to detect the
    // clash on its own.
    PendingFile pending(racy, false);
    WriteBytes(pending.TempPath(), "ours");
    // The unnamed stream is closed at the end of the statement, so the rival file is complete on
    // disk before Commit runs.
    std::ofstream(racy) << "theirs";
    EXPECT_THROW(pending.Commit(), FileError);
  }
  std::string content;
  std::getline(std::ifstream(racy), content);
  EXPECT_EQ(content, "theirs");

  WriteFileAtomically(target, "second", true);
  std::getline(std::ifstream(target), content);
  EXPECT_EQ(content, "second");
  // Comparing the full listing also shows that neither the refused commit nor the refused writes
  // left a temporary file behind.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.txt", "racy.txt"}));
}

TEST(CliOutput, ReaderNamesTheFileAndTheReason) {
  ScratchDir dir;
  std::ofstream(dir / "notes.wav") << "not audio at all";
  // Only the start of each message is compared, because the text after the opening parenthesis is
  // a detail the test does not fix. The folder needs its own case: POSIX lets a directory be
  // opened for reading, so a successful open does not prove there is a file.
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

TEST(CliOutput, DashIsStandardInputAndDotSlashDashTheFile) {
  // stdin holds other audio than the file named "-", so which was read shows.
  ScratchDir dir;
  OruTest::WriteAudio(
      dir / "-", OruTest::Audio{22050, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {std::vector<double>(300, 0.25)}});
  OruTest::WriteAudio(
      dir / "stdin.wav",
      OruTest::Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {std::vector<double>(10, 0.5)}});
  // The duplicate keeps the real standard input alive while descriptor 0 points at stdin.wav.
  const int savedIn = ::dup(0);
  const int other = ::open((dir / "stdin.wav").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ::dup2(other, 0);
  ::close(other);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // Both names are relative, so the folder holding the file called "-" must be the current one.
  ASSERT_EQ(::chdir(dir.path.c_str()), 0);
  std::vector<std::pair<int, std::int64_t>> seen;
  for (const char* name : {"-", "./-"}) {
    try {
      AudioReader reader(name);
      seen.emplace_back(reader.Info().samplerate, reader.Info().frames);
    } catch (const FileError& e) {
      // A failed open is recorded, not thrown onwards, so the restoring calls after the loop still
      // run.
      ADD_FAILURE() << e.what();
    }
  }
  EXPECT_EQ(::chdir(cwd), 0);
  ::dup2(savedIn, 0);
  ::close(savedIn);
  // The pairs are in loop order: "-" gave the 10 frames at 48000 Hz from descriptor 0, and "./-"
  // the 300 frames at 22050 Hz from disk.
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::int64_t>>{{48000, 10}, {22050, 300}}));
}

TEST(CliFiles, SpellingsOfOneFileAreOneFile) {
  ScratchDir dir;
  ::mkdir((dir / "d").c_str(), 0777);
  ::mkdir((dir / "d/sub").c_str(), 0777);
  std::ofstream(dir / "d/x.wav") << "x";
  // One link points at the file and the other at its folder, so a match needs links resolved both
  // in the last part of a path and in the middle.
  ASSERT_EQ(::symlink((dir / "d/x.wav").c_str(), (dir / "link.wav").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "d").c_str(), (dir / "dlink").c_str()), 0);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // Relative spellings now start from the scratch folder, which lets them be matched with the
  // absolute ones in the table.
  ASSERT_EQ(::chdir(dir.path.c_str()), 0);
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      // An existing file, however it is reached.
      {"d/x.wav", "d/./x.wav", true},
      {"d/x.wav", dir / "d/x.wav", true},
      {"d/x.wav", "./d/sub/../x.wav", true},
      {"d/x.wav", "link.wav", true},
      {"d/x.wav", "dlink/x.wav", true},
      // A file still to be written: its folder is resolved, its name kept.
      {"d/new.wav", "d/./new.wav", true},
      {"d/new.wav", "dlink/new.wav", true},
      {"d/new.wav", dir / "d/sub/../new.wav", true},
      {"d/fresh/new.wav", "./d/fresh/./new.wav", true},
      {"d/fresh/new.wav", "d/fresh/more/../new.wav", true},
      {"d/new.wav", "d/New.wav", false},
      {"d/new.wav", "d/sub/new.wav", false},
      {"d/x.wav", "d/new.wav", false},
  };
  // In the "d/fresh" rows the folder does not exist either, so "." and ".." have to be worked out
  // without help from the file system. Names differing only in case count as different.
  for (const auto& c : cases) EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " vs " << c.b;
  EXPECT_EQ(::chdir(cwd), 0);
}

TEST(CliFiles, TemporaryNamesFitWhateverTheOutputName) {
  ScratchDir dir;
  // 255 bytes is the longest legal name; multi-byte characters are not split.
  for (std::string name : {std::string(255, 'n'), std::string(236, 'n') + ".wav"}) {
    const std::string pattern = TemporaryPattern(dir / name);
    const std::string base = pattern.substr(pattern.find_last_of('/') + 1);
    EXPECT_LE(base.size(), static_cast<std::size_t>(NAME_MAX)) << name.size();
    EXPECT_EQ(base[0], '.');
    WriteFileAtomically(dir / name, "done", false);
    EXPECT_TRUE(PathExists(dir / name)) << name.size();
  }
  std::string accented;
  // Room for the name is 255 - 1 - 15 = 239 bytes, an odd number, so a cut made purely by bytes
  // would split a two-byte character; 238 is the most that fits whole.
  for (int i = 0; i < 127; ++i) accented += "\xc3\xa9";  // 254 bytes of 'é'
  const std::string pattern = TemporaryPattern(dir / accented);
  const std::string base =
      pattern.substr(pattern.find_last_of('/') + 1, pattern.size() - 15 - pattern.find_last_of('/') - 1);
  // The cut name is whole characters: the dot, then pairs of bytes.
  EXPECT_EQ((base.size() - 1) % 2, 0u) << base.size();
  WriteFileAtomically(dir / accented, "done", false);
  // One entry for each of the three outputs, so the shortened temporary names are gone.
  EXPECT_EQ(dir.List().size(), 3u);
}

TEST(CliFiles, InputsWithTooManyChannelsAreRefused) {
  ScratchDir dir;
  OruTest::Audio wide{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}};
  // One channel above the limit; the same audio cut to 64 then checks that the limit itself is
  // still accepted.
  wide.channels.assign(65, std::vector<double>(10, 0.1));
  OruTest::WriteAudio(dir / "wide.wav", wide);
  wide.channels.resize(64);
  OruTest::WriteAudio(dir / "ok.wav", wide);
  try {
    AudioReader reader(dir / "wide.wav");
    ADD_FAILURE() << "65 channels opened";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), dir / "wide.wav: has 65 channels; at most 64 are supported");
  }
  EXPECT_EQ(AudioReader(dir / "ok.wav").Info().channels, 64);
}

TEST(CliFiles, PipesAreReadAsStreamsAndNeverHang) {
  ScratchDir dir;
  OruTest::WriteAudio(
      dir / "in.wav",
      OruTest::Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {std::vector<double>(3000, 0.25)}});
  OruTest::WriteAudio(
      dir / "in.flac",
      OruTest::Audio{48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {std::vector<double>(3000, 0.25)}});
  std::ifstream src(dir / "in.wav", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string wavBytes((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
  std::ifstream fsrc(dir / "in.flac", std::ios::binary);
  const std::string flacBytes((std::istreambuf_iterator<char>(fsrc)), std::istreambuf_iterator<char>());
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // A writer delivering the file once, after a moment.
  auto feed = [&](const std::string& bytes, int delayMs) {
    return std::thread([&fifo, bytes, delayMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      std::size_t done = 0;
      // A pipe may accept fewer bytes than offered, so writing continues from where the last call
      // stopped.
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  };
  // WAV is read straight from the pipe; FLAC's decoder needs to step back over its header.
  for (const std::string* bytes : {&wavBytes, &flacBytes}) {
    std::thread writer = feed(*bytes, 50);
    // The writer starts 50 ms late, so the reader has to wait for data, here for up to 5 seconds,
    // instead of taking an empty pipe for the end.
    AudioReader reader(fifo, 5.0);
    EXPECT_TRUE(reader.IsStream());
    // For a stream the length is reported as -1, so the only way to learn it is to read until
    // nothing more comes.
    EXPECT_EQ(reader.ClaimedFrames(), -1);
    std::vector<double> buf(4000);
    std::int64_t total = 0;
    reader.Suspend();  // a stream keeps its place
    for (std::int64_t got; (got = reader.Read(buf.data(), 1000)) > 0;) {
      // Exact comparison works because 0.25 is 8192 / 32768, which 16-bit samples hold without
      // rounding.
      for (std::int64_t k = 0; k < got; ++k) ASSERT_EQ(buf[static_cast<std::size_t>(k)], 0.25);
      total += got;
    }
    EXPECT_EQ(total, 3000);
    writer.join();
  }

  // The three rows are a pipe nobody writes to, one closed without a byte, and one delivering
  // text. The 20 ms delay is well inside the 0.2 s limit, so the writers arrive in time.
  const struct {
    std::string bytes;  // what a writer delivers; none: no writer at all
    bool writer;
    std::string message;
  } refused[] = {
      {"", false, fifo + ": no data (nothing arrived within 0.2 s)"},
      {"", true, fifo + ": no data"},
      {"not audio at all", true, fifo + ": cannot be read as a stream ("},
  };
  for (const auto& c : refused) {
    std::thread writer;
    if (c.writer) writer = feed(c.bytes, 20);
    const auto started = std::chrono::steady_clock::now();
    try {
      AudioReader reader(fifo, 0.2);
      ADD_FAILURE() << c.message << ": opened";
    } catch (const FileError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.substr(0, c.message.size()), c.message) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos);
    }
    // The bound is far above the 0.2 s limit to tolerate a slow machine, yet still catches a
    // reader that blocks.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    if (writer.joinable()) {
      // A writer still waiting for a reader is let go.
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      // The descriptor stays open until the thread ends, since writing to a FIFO with no reader
      // left raises SIGPIPE. O_NONBLOCK lets the open above return even if the writer has already
      // gone.
      writer.join();
      if (fd >= 0) ::close(fd);
    }
  }
}
