// What the tool writes into its outputs beyond the samples: the WAV to RF64
// switch, metadata, clipping counts and dither.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cli/AudioFile.h"
#include "tests/cli/CliTestSupport.h"

using namespace OruCli;
using OruTest::ScratchDir;

namespace {

std::uint32_t Le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint64_t Le64(const std::string& b, std::size_t at) {
  return Le32(b, at) | (static_cast<std::uint64_t>(Le32(b, at + 4)) << 32);
}

// An output that keeps only its first bytes and counts the rest: libsndfile
// writes its header there, however large the data, with no disk behind it.
struct HeaderOnly {
  static constexpr std::size_t kKeep = 4096;
  std::string head = std::string(kKeep, '\0');
  sf_count_t pos = 0, length = 0;

  static sf_count_t Length(void* self) { return static_cast<HeaderOnly*>(self)->length; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    auto& h = *static_cast<HeaderOnly*>(self);
    h.pos = whence == SEEK_SET ? offset : whence == SEEK_CUR ? h.pos + offset : h.length + offset;
    return h.pos;
  }
  static sf_count_t Read(void* out, sf_count_t n, void* self) {
    auto& h = *static_cast<HeaderOnly*>(self);
    const sf_count_t got = std::max<sf_count_t>(0, std::min<sf_count_t>(n, h.length - h.pos));
    for (sf_count_t k = 0; k < got; ++k)
      static_cast<char*>(out)[k] = h.pos + k < static_cast<sf_count_t>(kKeep) ? h.head[static_cast<std::size_t>(h.pos + k)] : 0;
    h.pos += got;
    return got;
  }
  static sf_count_t Write(const void* in, sf_count_t n, void* self) {
    auto& h = *static_cast<HeaderOnly*>(self);
    for (sf_count_t k = 0; k < n && h.pos + k < static_cast<sf_count_t>(kKeep); ++k)
      h.head[static_cast<std::size_t>(h.pos + k)] = static_cast<const char*>(in)[k];
    h.pos += n;
    h.length = std::max(h.length, h.pos);
    return n;
  }
  static sf_count_t Tell(void* self) { return static_cast<HeaderOnly*>(self)->pos; }
};

// Writes dataBytes of silence as the tool opens a WAV output of expectedFrames.
HeaderOnly WriteThrough(std::int64_t expectedFrames, std::int64_t dataBytes) {
  HeaderOnly sink;
  SF_VIRTUAL_IO io = {HeaderOnly::Length, HeaderOnly::Seek, HeaderOnly::Read, HeaderOnly::Write, HeaderOnly::Tell};
  SF_INFO info{};
  info.samplerate = 192000;
  info.channels = 2;
  info.format = FormatForSize(SF_FORMAT_WAV | SF_FORMAT_FLOAT, expectedFrames, info.channels);
  SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
  if (!f) throw std::runtime_error(sf_strerror(nullptr));
  ConfigureOpened(f, info.format);
  static const std::vector<char> zeros(std::size_t{1} << 22);
  for (std::int64_t left = dataBytes; left > 0;) {
    const auto n = static_cast<sf_count_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(zeros.size())));
    if (sf_write_raw(f, zeros.data(), n) != n) throw std::runtime_error("short write");
    left -= n;
  }
  sf_close(f);
  return sink;
}

}  // namespace

TEST(CliWav, OutputsThatMayPass4GiBAreRf64) {
  const std::int64_t fourGiB = std::int64_t{1} << 32;
  const struct {
    int format;
    std::int64_t frames;
    int channels;
    std::int64_t limit;
    int expectMajor;
  } cases[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000 * 60, 2, kWavLimit, SF_FORMAT_WAV},
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2900 * 192000, 2, kWavLimit, SF_FORMAT_RF64},  // the 4.45 GB case
      {SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, fourGiB / 6 - 1000, 2, kWavLimit, SF_FORMAT_RF64},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, -1, 1, kWavLimit, SF_FORMAT_RF64},  // a stream: length unknown
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 1, 1000, SF_FORMAT_RF64},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2900 * 192000, 2, kWavLimit, SF_FORMAT_FLAC},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, -1, 1, kWavLimit, SF_FORMAT_AIFF},
  };
  for (const auto& c : cases) {
    const int got = FormatForSize(c.format, c.frames, c.channels, c.limit);
    EXPECT_EQ(got & SF_FORMAT_TYPEMASK, c.expectMajor) << c.frames;
    EXPECT_EQ(got & SF_FORMAT_SUBMASK, c.format & SF_FORMAT_SUBMASK);
  }
}

TEST(CliWav, Rf64HeaderOnlyPast4GiBElsePlainWav) {
  // Small: an RF64-opened output comes back as plain RIFF with a JUNK placeholder.
  const HeaderOnly small = WriteThrough(-1, 8000);
  EXPECT_EQ(small.head.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(small.head, 4), small.length - 8);
  EXPECT_NE(small.head.find("JUNK"), std::string::npos);

  // Past 4 GiB: RF64 whose ds64 chunk carries the 64-bit sizes.
  const std::int64_t data = (std::int64_t{1} << 32) + (1 << 22);
  const HeaderOnly big = WriteThrough(-1, data);
  ASSERT_EQ(big.head.substr(0, 4), "RF64");
  EXPECT_EQ(Le32(big.head, 4), 0xFFFFFFFFu);
  ASSERT_EQ(big.head.substr(12, 4), "ds64");
  EXPECT_EQ(Le64(big.head, 20), static_cast<std::uint64_t>(big.length - 8));
  EXPECT_EQ(Le64(big.head, 28), static_cast<std::uint64_t>(data));
  EXPECT_EQ(Le64(big.head, 36), static_cast<std::uint64_t>(data / 8));  // frames of two floats
}

// The whole thing on disk: set ORU_TEST_BIG_WAV=1 (needs about 4.5 GB free in /tmp).
TEST(CliWav, FullSizeOutputReadsBackWhole) {
  if (!std::getenv("ORU_TEST_BIG_WAV")) GTEST_SKIP() << "set ORU_TEST_BIG_WAV=1 to write a 4.5 GB file";
  ScratchDir dir;
  const std::int64_t frames = (std::int64_t{1} << 32) / 8 + 48000;
  {
    WriteSettings settings;
    settings.expectedFrames = frames;
    AudioWriter writer(dir / "big.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 192000, 2, false, settings);
    std::vector<double> block(2 * 65536, 0.125);
    for (std::int64_t left = frames; left > 0;) {
      const std::int64_t n = std::min<std::int64_t>(left, 65536);
      writer.Write(block.data(), n);
      left -= n;
    }
    writer.Commit();
  }
  SF_INFO info{};
  SNDFILE* f = sf_open((dir / "big.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.frames, frames);
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
  sf_seek(f, frames - 1, SEEK_SET);
  float last[2] = {0, 0};
  EXPECT_EQ(sf_readf_float(f, last, 1), 1);
  EXPECT_EQ(last[1], 0.125f);
  sf_close(f);
}
