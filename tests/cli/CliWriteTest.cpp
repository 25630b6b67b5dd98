// What the tool writes into its outputs beyond the samples: the WAV to RF64
// switch, metadata, clipping counts and dither.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "cli/AudioFile.h"
#include "cli/Runner.h"
#include "tests/cli/CliTestSupport.h"

using namespace OruCli;
using OruTest::ScratchDir;

namespace {

// Works from the highest byte down, so bytes 10 00 00 00 (hex) give 16. The cast to unsigned char
// matters: a byte of 0x80 or more could otherwise be sign-extended and fill the upper bits with
// ones. The indexing is unchecked, so the caller must know that four bytes exist at that offset.
std::uint32_t Le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// The low word comes first in the file. The high word is widened before the shift because shifting
// a 32-bit value by 32 is undefined.
std::uint64_t Le64(const std::string& b, std::size_t at) {
  return Le32(b, at) | (static_cast<std::uint64_t>(Le32(b, at + 4)) << 32);
}

// Binary mode keeps the bytes as they are on disk, which the offset checks below depend on. A file
// that cannot be opened gives an empty string, not an error.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The chunks of a RIFF file by id, read by hand (LIST chunks by their list type: "LIST/adtl").
std::map<std::string, std::string> Chunks(const std::string& b) {
  // Keyed by id, so a second chunk with the same id replaces the first and count() can be no more
  // than 1. Looking up a missing chunk with at() throws, which fails the test that asked for it.
  std::map<std::string, std::string> chunks;
  // Chunks start at 12, after the RIFF id, the 32-bit size and the form type. The condition
  // demands a whole 8-byte chunk header, so a few stray bytes at the end are not parsed.
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = Le32(b, at + 4);
    std::string id = b.substr(at, 4);
    if (id == "LIST") id += "/" + b.substr(at + 8, 4);
    // For a LIST chunk the stored payload still begins with its four-byte list type, so offsets
    // into "LIST/adtl" start from there.
    chunks[id] = b.substr(at + 8, size);
    // Chunk data is padded to an even length and the pad byte is not counted in the size: a 9-byte
    // payload moves on by 8 + 9 + 1 = 18.
    at += 8 + size + (size & 1);
  }
  return chunks;
}

// An output that keeps only its first bytes and counts the rest: libsndfile
// writes its header there, however large the data, with no disk behind it.
struct HeaderOnly {
  static constexpr std::size_t kKeep = 4096;
  // Filled to its full size at once, so Read and Write can index it below kKeep without growing
  // it.
  std::string head = std::string(kKeep, '\0');
  // The position and length of the pretended file. Both run far past kKeep, since they count bytes
  // that were dropped as well.
  sf_count_t pos = 0, length = 0;

  // The five callbacks are static because libsndfile takes plain function pointers; the object
  // comes back through the user data pointer given to sf_open_virtual.
  static sf_count_t Length(void* self) { return static_cast<HeaderOnly*>(self)->length; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    auto& h = *static_cast<HeaderOnly*>(self);
    // Anything other than SEEK_SET and SEEK_CUR counts as relative to the end: offset -8 in a file
    // of 8000 bytes gives 7992.
    h.pos = whence == SEEK_SET ? offset : whence == SEEK_CUR ? h.pos + offset : h.length + offset;
    return h.pos;
  }
  static sf_count_t Read(void* out, sf_count_t n, void* self) {
    auto& h = *static_cast<HeaderOnly*>(self);
    // Cuts the request to what is left before the end; a position at or past the end yields 0
    // bytes, which reads as end of file.
    const sf_count_t got = std::max<sf_count_t>(0, std::min<sf_count_t>(n, h.length - h.pos));
    // Bytes past the kept part read as zero. With length 5000, position 4090 and n = 10, six bytes
    // come from head and four are zeros. That equals what was written as long as the data is
    // silence.
    for (sf_count_t k = 0; k < got; ++k)
      static_cast<char*>(out)[k] =
          h.pos + k < static_cast<sf_count_t>(kKeep) ? h.head[static_cast<std::size_t>(h.pos + k)] : 0;
    h.pos += got;
    return got;
  }
  static sf_count_t Write(const void* in, sf_count_t n, void* self) {
    auto& h = *static_cast<HeaderOnly*>(self);
    // Stores just the part of the block that falls below kKeep. For a block that starts beyond it
    // the loop ends at once, so gigabytes of data cost almost nothing.
    for (sf_count_t k = 0; k < n && h.pos + k < static_cast<sf_count_t>(kKeep); ++k)
      h.head[static_cast<std::size_t>(h.pos + k)] = static_cast<const char*>(in)[k];
    // Moves by the full n, dropped bytes included, and n is returned as well; a smaller count
    // would look like a failed write to libsndfile.
    h.pos += n;
    // The maximum is needed because libsndfile seeks back to rewrite its header: a short write at
    // position 0 must not shrink the file.
    h.length = std::max(h.length, h.pos);
    return n;
  }
  static sf_count_t Tell(void* self) { return static_cast<HeaderOnly*>(self)->pos; }
};

// Writes dataBytes of silence as the tool opens a WAV output of expectedFrames.
HeaderOnly WriteThrough(std::int64_t expectedFrames, std::int64_t dataBytes) {
  HeaderOnly sink;
  // The order is fixed by SF_VIRTUAL_IO: length, seek, read, write, tell.
  SF_VIRTUAL_IO io = {HeaderOnly::Length, HeaderOnly::Seek, HeaderOnly::Read, HeaderOnly::Write,
                      HeaderOnly::Tell};
  SF_INFO info{};
  info.samplerate = 192000;
  info.channels = 2;
  // The format is chosen from the expected length, not from dataBytes. Passing -1 with a small
  // dataBytes therefore tests a stream that turned out short.
  info.format = FormatForSize(SF_FORMAT_WAV | SF_FORMAT_FLOAT, expectedFrames, info.channels);
  SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
  // With no handle to ask, a null argument makes libsndfile report the error of the failed open.
  if (!f) throw std::runtime_error(sf_strerror(nullptr));
  // Called between opening and the first write, while the header can still be influenced.
  ConfigureOpened(f, info.format);
  // One shared block of 4 MiB, built once. Its size is a multiple of the 8-byte frame (two
  // floats), as sf_write_raw accepts whole frames; dataBytes has to be such a multiple too.
  static const std::vector<char> zeros(std::size_t{1} << 22);
  for (std::int64_t left = dataBytes; left > 0;) {
    const auto n =
        static_cast<sf_count_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(zeros.size())));
    if (sf_write_raw(f, zeros.data(), n) != n) throw std::runtime_error("short write");
    left -= n;
  }
  // Closing writes the final sizes into the header, so the sink must not be inspected or returned
  // before this.
  sf_close(f);
  return sink;
}

}  // namespace

// Pure arithmetic on the format, with no file involved. The float case needs 2900 * 192000 * 8 =
// 4,454,400,000 bytes, more than 2^32 = 4,294,967,296. The 24-bit case stays about 6000 bytes
// below 4 GiB and must switch all the same, so the limit leaves room for more than the samples.
// FLAC and AIFF keep their type whatever the length.
TEST(CliWav, OutputsThatMayPass4GiBAreRf64) {
  const std::int64_t fourGiB = std::int64_t{1} << 32;
  const struct {
    int format;
    std::int64_t frames;
    int channels;
    // Passed in so that the switch can be tried with small numbers: 1000 mono frames of 16 bits
    // are 2000 bytes, past a limit of 1000.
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
    // Switching the container must leave the sample encoding alone.
    EXPECT_EQ(got & SF_FORMAT_SUBMASK, c.format & SF_FORMAT_SUBMASK);
  }
}

TEST(CliWav, Rf64HeaderOnlyPast4GiBElsePlainWav) {
  // Small: an RF64-opened output comes back as plain RIFF with a JUNK placeholder.
  const HeaderOnly small = WriteThrough(-1, 8000);
  EXPECT_EQ(small.head.substr(0, 4), "RIFF");
  // The RIFF size field leaves out the eight bytes of the id and of the field itself.
  EXPECT_EQ(Le32(small.head, 4), small.length - 8);
  EXPECT_NE(small.head.find("JUNK"), std::string::npos);

  // Past 4 GiB: RF64 whose ds64 chunk carries the 64-bit sizes.
  const std::int64_t data = (std::int64_t{1} << 32) + (1 << 22);
  // 4 GiB plus 4 MiB, which WriteThrough sends as 1025 full blocks.
  const HeaderOnly big = WriteThrough(-1, data);
  // This and the ds64 check are assertions because the fixed offsets below mean something in this
  // layout alone.
  ASSERT_EQ(big.head.substr(0, 4), "RF64");
  // All ones in the 32-bit field tells a reader to take the size from the ds64 chunk.
  EXPECT_EQ(Le32(big.head, 4), 0xFFFFFFFFu);
  ASSERT_EQ(big.head.substr(12, 4), "ds64");
  // The ds64 payload starts at 20, after its id and size: the RIFF size, then the data size at 28
  // and the frame count at 36, eight bytes each.
  EXPECT_EQ(Le64(big.head, 20), static_cast<std::uint64_t>(big.length - 8));
  EXPECT_EQ(Le64(big.head, 28), static_cast<std::uint64_t>(data));
  EXPECT_EQ(Le64(big.head, 36), static_cast<std::uint64_t>(data / 8));  // frames of two floats
}

// The whole thing on disk: set ORU_TEST_BIG_WAV=1 (needs about 4.5 GB free in /tmp).
TEST(CliWav, FullSizeOutputReadsBackWhole) {
  if (!std::getenv("ORU_TEST_BIG_WAV")) GTEST_SKIP() << "set ORU_TEST_BIG_WAV=1 to write a 4.5 GB file";
  ScratchDir dir;
  // 536,870,912 frames of 8 bytes fill exactly 4 GiB; the extra 48000 frames push the data past
  // it.
  const std::int64_t frames = (std::int64_t{1} << 32) / 8 + 48000;
  {
    WriteSettings settings;
    settings.expectedFrames = frames;
    AudioWriter writer(dir / "big.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 192000, 2, false, settings);
    // Interleaved stereo. 0.125 is a power of two and so exact as a float, which allows the exact
    // comparison at the end.
    std::vector<double> block(2 * 65536, 0.125);
    for (std::int64_t left = frames; left > 0;) {
      // 8192 full blocks are followed by one of 48000 frames.
      const std::int64_t n = std::min<std::int64_t>(left, 65536);
      writer.Write(block.data(), n);
      left -= n;
    }
    // The commit and the end of the writer's scope both come before the file is opened for
    // reading.
    writer.Commit();
  }
  SF_INFO info{};
  SNDFILE* f = sf_open((dir / "big.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.frames, frames);
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
  // The last frame begins 4,295,351,288 bytes into the data, beyond what 32 bits can address.
  // Reading it proves that the sizes and the seek work in 64 bits.
  sf_seek(f, frames - 1, SEEK_SET);
  float last[2] = {0, 0};
  EXPECT_EQ(sf_readf_float(f, last, 1), 1);
  EXPECT_EQ(last[1], 0.125f);
  sf_close(f);
}

namespace {

using BroadcastInfo = SF_BROADCAST_INFO_VAR(1024);
using CartInfo = SF_CART_INFO_VAR(1024);

// A WAV with every field libsndfile writes, labels on its cue points and an
// iXML chunk it cannot write, as a recorder leaves them.
void WriteTaggedWav(const std::string& path) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_set_string(f, SF_STR_TITLE, "Take 3");
  sf_set_string(f, SF_STR_ARTIST, "Field unit");
  sf_set_string(f, SF_STR_COMMENT, "wind from the left");
  sf_set_string(f, SF_STR_DATE, "2026-05-01");
  BroadcastInfo bext{};
  std::strcpy(bext.description, "scene 12");
  std::strcpy(bext.originator, "Recorder");
  // The date field is exactly ten characters with no terminator, so strcpy would run one byte into
  // the next field.
  std::memcpy(bext.origination_date, "2026-05-01", 10);
  // Together the two words give 2 * 2^32 + 2,309,737,967 = 10,899,672,559 samples. The low word
  // also has its top bit set, which would expose a signed conversion.
  bext.time_reference_low = 0x89ABCDEFu;  // past 2^32 samples: the high word must survive too
  bext.time_reference_high = 0x2u;
  bext.version = 1;
  ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
  SF_CUES cues{};
  cues.cue_count = 2;
  for (std::uint32_t i = 0; i < 2; ++i) {
    // The ids are 1 and 2, and the offsets 1000 and 2000. A label refers to its cue by this id,
    // not by its place in the array.
    cues.cue_points[i].indx = static_cast<std::int32_t>(i + 1);
    cues.cue_points[i].fcc_chunk = 0x61746164;  // "data"
    cues.cue_points[i].sample_offset = 1000 * (i + 1);
    cues.cue_points[i].position = 1000 * (i + 1);
  }
  ASSERT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
  SF_INSTRUMENT inst{};
  inst.basenote = 57;
  inst.loop_count = 1;
  // Mode, start, end and count, in that order.
  inst.loops[0] = {SF_LOOP_FORWARD, 500, 2500, 0};
  ASSERT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
  CartInfo cart{};
  // Another field without a terminator: four characters fill it.
  std::memcpy(cart.version, "0101", 4);
  std::strcpy(cart.title, "Promo");
  std::strcpy(cart.cut_id, "C-17");
  ASSERT_EQ(sf_command(f, SFC_SET_CART_INFO, &cart, sizeof cart), SF_TRUE);
  // 4800 samples, so both cue points and the loop end at 2500 lie inside the audio.
  std::vector<double> tone(4800);
  for (std::size_t k = 0; k < tone.size(); ++k) tone[k] = 0.1 * std::sin(0.05 * static_cast<double>(k));
  sf_write_double(f, tone.data(), static_cast<sf_count_t>(tone.size()));
  // The handle must be closed first, since the code below edits the finished file directly.
  sf_close(f);
  // What libsndfile does not write, added by hand: labels and an iXML chunk.
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Copied from the cues already written, so the ids match; the names are filled in here, after
  // libsndfile has finished.
  std::vector<SF_CUE_POINT> labelled(cues.cue_points, cues.cue_points + 2);
  std::strcpy(labelled[0].name, "clap");
  std::strcpy(labelled[1].name, "line 4");
  ASSERT_TRUE(AppendCueLabels(fd, labelled));
  ::close(fd);
  std::string b = Bytes(path);
  const std::string ixml = "<BWFXML/>";
  b += "iXML";
  // Writes the size as four little-endian bytes. The text has 9 characters, so they are 09 00 00
  // 00.
  for (int i = 0; i < 4; ++i) b += static_cast<char>((ixml.size() >> (8 * i)) & 0xFF);
  // Nine is odd, so one zero byte follows as padding without being counted in the size.
  b += ixml + std::string(ixml.size() & 1, '\0');
  // The appended chunk lies outside the old RIFF size. Unless the field at offset 4 is updated, a
  // reader may stop before reaching it.
  const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i)
    b[4 + static_cast<std::size_t>(i)] = static_cast<char>((riff >> (8 * i)) & 0xFF);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
}

// The input through the tool's reader and writer, as a run copies it.
std::vector<std::string> Copy(const std::string& from, const std::string& to, int format, bool keep) {
  AudioReader reader(from);
  WriteSettings settings;
  // The length the input claims to have, which the writer gets before a single frame has been
  // read.
  settings.expectedFrames = reader.ClaimedFrames();
  settings.keepMetadata = keep;
  settings.metadata = &reader.Meta();
  AudioWriter writer(to, format, reader.Info().samplerate, reader.Info().channels, false, settings);
  std::vector<double> buf(8192 * static_cast<std::size_t>(reader.Info().channels));
  // Frames are counted per channel, so the buffer holds 8192 times the channel count. The loop
  // ends on 0 or on a negative result.
  for (std::int64_t got; (got = reader.Read(buf.data(), 8192)) > 0;) writer.Write(buf.data(), got);
  writer.Commit();
  return writer.NotCarried();
}

// Opens a file for checking and closes it on leaving the scope. The order of the members matters:
// they are initialised as declared, so info is cleared before sf_open fills it. With f first, the
// clearing would come afterwards and wipe the result.
struct Read {
  SF_INFO info{};
  SNDFILE* f = nullptr;
  explicit Read(const std::string& path) : f(sf_open(path.c_str(), SFM_READ, &info)) {}
  ~Read() {
    if (f) sf_close(f);
  }
  std::string Str(int type) const {
    // libsndfile returns null for a string that is not there, and a std::string must not be built
    // from null.
    const char* s = sf_get_string(f, type);
    return s ? s : "";
  }
};

}  // namespace

TEST(CliMetadata, WavToWavCarriesEveryField) {
  ScratchDir dir;
  WriteTaggedWav(dir / "in.wav");
  const std::vector<std::string> lost =
      Copy(dir / "in.wav", dir / "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true);
  // The iXML chunk must be reported, and nothing else: a carried field listed here would fail too.
  EXPECT_EQ(lost, std::vector<std::string>{"iXML chunk"});

  Read out(dir / "out.wav");
  ASSERT_NE(out.f, nullptr);
  EXPECT_EQ(out.Str(SF_STR_TITLE), "Take 3");
  EXPECT_EQ(out.Str(SF_STR_ARTIST), "Field unit");
  EXPECT_EQ(out.Str(SF_STR_COMMENT), "wind from the left");
  EXPECT_EQ(out.Str(SF_STR_DATE), "2026-05-01");
  BroadcastInfo bext{};
  ASSERT_EQ(sf_command(out.f, SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
  EXPECT_STREQ(bext.description, "scene 12");
  EXPECT_STREQ(bext.originator, "Recorder");
  EXPECT_EQ(bext.time_reference_low, 0x89ABCDEFu);
  EXPECT_EQ(bext.time_reference_high, 0x2u);
  SF_CUES cues{};
  ASSERT_EQ(sf_command(out.f, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
  // An assertion, since the lines below index the points by this count.
  ASSERT_EQ(cues.cue_count, 2u);
  EXPECT_EQ(cues.cue_points[1].sample_offset, 2000u);
  EXPECT_STREQ(cues.cue_points[0].name, "clap");
  EXPECT_STREQ(cues.cue_points[1].name, "line 4");
  SF_INSTRUMENT inst{};
  ASSERT_EQ(sf_command(out.f, SFC_GET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
  EXPECT_EQ(inst.basenote, 57);
  ASSERT_EQ(inst.loop_count, 1);
  EXPECT_EQ(inst.loops[0].start, 500u);
  EXPECT_EQ(inst.loops[0].end, 2500u);
  CartInfo cart{};
  ASSERT_EQ(sf_command(out.f, SFC_GET_CART_INFO, &cart, sizeof cart), SF_TRUE);
  EXPECT_STREQ(cart.title, "Promo");
  EXPECT_STREQ(cart.cut_id, "C-17");

  // The same in the chunks themselves, not only as libsndfile reads them back.
  const auto chunks = Chunks(Bytes(dir / "out.wav"));
  // Each id must be there, which also shows that the labels landed in a LIST chunk of their own
  // beside the INFO one.
  for (const char* id : {"fmt ", "data", "bext", "cue ", "smpl", "cart", "LIST/INFO", "LIST/adtl"})
    EXPECT_EQ(chunks.count(id), 1u) << id;
  EXPECT_EQ(chunks.count("iXML"), 0u);
  const std::string& b = chunks.at("bext");
  EXPECT_EQ(b.substr(0, 8), "scene 12");
  // 256 + 32 + 32 + 10 + 8 = 338 bytes come before the time reference; its high word follows at
  // 342.
  EXPECT_EQ(Le32(b, 338), 0x89ABCDEFu);  // after description, originator, reference, date, time
  EXPECT_EQ(Le32(b, 342), 0x2u);
  // INAM is the RIFF INFO id for a title.
  EXPECT_NE(chunks.at("LIST/INFO").find("INAM"), std::string::npos);
  EXPECT_NE(chunks.at("LIST/INFO").find("Take 3"), std::string::npos);
  const std::string& adtl = chunks.at("LIST/adtl");
  // Bytes 0 to 3 hold the list type. The first label follows with its id at 4, size at 8, cue id
  // at 12 and text from 16.
  EXPECT_EQ(adtl.substr(4, 4), "labl");
  EXPECT_EQ(Le32(adtl, 12), 1u);
  // The length is given explicitly so that the terminating zero is compared as well; the literal
  // alone would end before it.
  EXPECT_EQ(adtl.substr(16, 5), std::string("clap\0", 5));
  // Holds if the RIFF size covers the whole file, including the labels.
  EXPECT_EQ(Le32(Bytes(dir / "out.wav"), 4), Bytes(dir / "out.wav").size() - 8);
}

TEST(CliMetadata, WhatTheOutputCannotTakeIsNamedAndStripWritesNone) {
  ScratchDir dir;
  WriteTaggedWav(dir / "in.wav");
  const std::vector<std::string> lost =
      Copy(dir / "in.wav", dir / "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true);
  // Compared as a vector, so the order of the names counts too. NotCarriedLine below joins them in
  // this same order.
  EXPECT_EQ(lost, (std::vector<std::string>{"broadcast info (bext)", "cue points", "instrument and loops",
                                            "cart chunk", "iXML chunk"}));
  Read flac(dir / "out.flac");
  EXPECT_EQ(flac.Str(SF_STR_TITLE), "Take 3");  // as a Vorbis comment
  EXPECT_EQ(flac.Str(SF_STR_COMMENT), "wind from the left");
  EXPECT_EQ(
      NotCarriedLine(lost, "FLAC"),
      "metadata not carried into FLAC: broadcast info (bext), cue points, instrument and loops, cart chunk, "
      "iXML chunk");

  // With keep false the list is empty although the chunks are gone: what was stripped on request
  // is not reported as lost.
  EXPECT_TRUE(Copy(dir / "in.wav", dir / "bare.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false).empty());
  const auto chunks = Chunks(Bytes(dir / "bare.wav"));
  for (const char* id : {"bext", "cue ", "smpl", "cart", "LIST/INFO", "LIST/adtl"})
    EXPECT_EQ(chunks.count(id), 0u) << id;
  Read bare(dir / "bare.wav");
  EXPECT_EQ(bare.Str(SF_STR_TITLE), "");
}

namespace {

// samples through an AudioWriter as 16-bit WAV, read back.
std::vector<double> Through16(const ScratchDir& dir, const std::string& name,
                              const std::vector<double>& interleaved, int channels, bool dither,
                              std::int64_t* clipped = nullptr,
                              int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  WriteSettings settings;
  settings.dither = dither;
  // Declares a 24-bit source whatever the vector holds, so that a 16-bit output counts as a
  // reduction in which dither applies.
  settings.inputFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  // The seed comes from the bare name, not the directory, so the same name in two scratch
  // directories gets the same noise.
  settings.ditherSeed = SeedFor(name);
  AudioWriter writer(dir / name, format, 48000, channels, true, settings);
  // The vector counts samples, the writer counts frames: 9600 stereo samples are 4800 frames.
  writer.Write(interleaved.data(), static_cast<std::int64_t>(interleaved.size()) / channels);
  writer.Commit();
  if (clipped) *clipped = writer.Clipped();
  const OruTest::Audio a = OruTest::ReadAudio(dir / name);
  std::vector<double> out;
  // ReadAudio gives one vector per channel; this weaves them back into the order of the input, so
  // callers can compare index by index.
  for (std::size_t k = 0; k < a.channels[0].size(); ++k)
    for (const auto& ch : a.channels) out.push_back(ch[k]);
  return out;
}

// The order matters, because Measure fills the struct by position.
struct ErrorFigures {
  double offsetLsb, rmsLsb, thirdDbfs, maxLsb;
};

// The error against the exact tone, in LSB of 16 bits, and the level of its
// component at the third harmonic (a whole number of cycles: no window needed).
ErrorFigures Measure(const std::vector<double>& exact, const std::vector<double>& got, double cycles) {
  const double n = static_cast<double>(exact.size());
  double sum = 0.0, squares = 0.0, re = 0.0, im = 0.0, worst = 0.0;
  for (std::size_t k = 0; k < exact.size(); ++k) {
    const double e = got[k] - exact[k];
    sum += e;
    squares += e * e;
    worst = std::max(worst, std::abs(e));
    const double phase = 2.0 * M_PI * 3.0 * cycles * static_cast<double>(k) / n;
    // Taken from the output, not from the error, so thirdDbfs is the level actually present in the
    // file.
    re += got[k] * std::cos(phase);
    im += got[k] * std::sin(phase);
  }
  // One step of 16 bits is 1/32768 of full scale, hence the factor. Twice the magnitude over n is
  // the amplitude of the component; the tiny addend keeps the logarithm finite when there is none.
  return {sum / n * 32768.0, std::sqrt(squares / n) * 32768.0,
          20.0 * std::log10(2.0 * std::hypot(re, im) / n + 1e-30), worst * 32768.0};
}

}  // namespace

TEST(CliDither, TpdfRemovesOffsetAndHarmonicAtTheExpectedNoise) {
  ScratchDir dir;
  // The reported case: a -50 dBFS 1 kHz tone on the 24-bit grid; sixteen
  // seconds, so the dither noise in one bin (about -149 dBFS) stays well
  // below the harmonic truncation leaves (-132 dBFS, 81 dB under the tone).
  const double amplitude = std::pow(10.0, -50.0 / 20.0);
  const double cycles = 16 * 1000.0;
  std::vector<double> tone(16 * 48000);
  // Rounding to multiples of 2^-23 makes each value one that a 24-bit file can hold exactly, so
  // the measured error belongs to the 16-bit step.
  for (std::size_t k = 0; k < tone.size(); ++k)
    tone[k] =
        std::nearbyint(amplitude * std::sin(2.0 * M_PI * cycles * static_cast<double>(k) / tone.size()) *
                       8388608.0) /
        8388608.0;

  // The fault as reported, for scale: truncation leaves half an LSB of offset and a harmonic.
  std::vector<double> truncated(tone.size());
  // floor drops between 0 and 255/256 of a step, on average about half of one, which is the offset
  // expected below.
  for (std::size_t k = 0; k < tone.size(); ++k) truncated[k] = std::floor(tone[k] * 32768.0) / 32768.0;
  const ErrorFigures floorFigures = Measure(tone, truncated, cycles);
  EXPECT_NEAR(floorFigures.offsetLsb, -0.5, 0.05);
  EXPECT_GT(floorFigures.thirdDbfs, -140.0);  // -50 dBFS tone, harmonic about 80 dB below it

  const ErrorFigures dithered = Measure(tone, Through16(dir, "d.wav", tone, 1, true), cycles);
  EXPECT_LT(std::abs(dithered.offsetLsb), 0.02);
  EXPECT_LT(dithered.thirdDbfs, -140.0);  // only the noise in that bin
  // Rounding (1/12 LSB^2) plus triangular dither (1/6): 0.5 LSB RMS, -96.3 dBFS.
  EXPECT_NEAR(dithered.rmsLsb, 0.5, 0.02);

  const ErrorFigures rounded = Measure(tone, Through16(dir, "r.wav", tone, 1, false), cycles);
  // Plain rounding is unbiased as well, so a small offset alone does not prove dither. The noise
  // level and the harmonic above do that.
  EXPECT_LT(std::abs(rounded.offsetLsb), 0.02);
  // No sample may move by more than half a step; the 1e-9 allows for floating-point error in the
  // measurement.
  EXPECT_LE(rounded.maxLsb, 0.5 + 1e-9);
  std::printf(
      "dither: offset %.4f LSB, error %.3f LSB RMS, third harmonic %.1f dBFS; rounding: %.4f LSB, %.3f LSB, "
      "%.1f dBFS; truncation: %.4f LSB, %.3f LSB, %.1f dBFS\n",
      dithered.offsetLsb, dithered.rmsLsb, dithered.thirdDbfs, rounded.offsetLsb, rounded.rmsLsb,
      rounded.thirdDbfs, floorFigures.offsetLsb, floorFigures.rmsLsb, floorFigures.thirdDbfs);
}

TEST(CliDither, SameFileSameBytesChannelsIndependent) {
  ScratchDir dir;
  // 0.001 is 32.768 steps of 16 bits. Lying between two steps, it is the dither that decides which
  // one a sample takes.
  std::vector<double> stereo(2 * 4800, 0.001);  // both channels alike
  const std::vector<double> a = Through16(dir, "take.wav", stereo, 2, true);
  ScratchDir other;
  const std::vector<double> b = Through16(other, "take.wav", stereo, 2, true);
  EXPECT_EQ(Bytes(dir / "take.wav"), Bytes(other / "take.wav"));
  std::size_t differ = 0;
  // Compares left with right in each frame. Of 4800 frames, more than 1200 must differ; noise
  // shared between the channels would give 0.
  for (std::size_t k = 0; k + 1 < a.size(); k += 2) differ += a[k] != a[k + 1];
  EXPECT_GT(differ, a.size() / 8);  // each channel draws its own noise
  EXPECT_EQ(a, b);
  // The output format comes first, the input format second. A 16-bit output is dithered even from
  // 16 bits and a 24-bit one from float, but not 24 bits from 24 bits, and not a float output.
  EXPECT_TRUE(DitherApplies(SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  EXPECT_TRUE(DitherApplies(SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  EXPECT_FALSE(DitherApplies(SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
  EXPECT_FALSE(DitherApplies(SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
}

TEST(CliClipping, IntegerOutputsCountFloatOutputsKeepTheOvers) {
  ScratchDir dir;
  const std::vector<double> overs = {0.5, 1.25, -1.5, 0.999, -1.0, 2.0, 0.0, 1.0};
  for (const int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_24}) {
    // Starts at -1, so a count that was not filled in cannot pass for a result.
    std::int64_t clipped = -1;
    const std::vector<double> got = Through16(dir, "c", overs, 1, false, &clipped, format);
    EXPECT_EQ(clipped, 4) << format;  // 1.25, -1.5, 2.0 and 1.0 (one step above the largest)
    // 1.25 and 2.0 both end at the largest positive value. -1.0 is itself representable, so it is
    // not counted, while -1.5 is brought to it.
    EXPECT_EQ(got[1], got[5]);
    EXPECT_EQ(got[2], -1.0);
  }
  std::int64_t clipped = -1;
  // Dither is requested here, yet 2.0 comes back exactly: a float output gets neither noise nor
  // limiting.
  const std::vector<double> kept =
      Through16(dir, "f", overs, 1, true, &clipped, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(clipped, 0);
  EXPECT_EQ(kept[5], 2.0);
  EXPECT_EQ(OruCli::Thousands(63631), "63,631");
  EXPECT_EQ(OruCli::Thousands(1234567), "1,234,567");
  EXPECT_EQ(OruCli::Thousands(999), "999");
}

// Passes names and numbers to ChooseOutputFormat without opening a file, so a refusal comes before
// an output exists.
TEST(CliFormats, UnknownNamesAndRefusedRatesAreSaidBeforeWriting) {
  const int wav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  const struct {
    std::string output, container;
    int rate;
    int format;           // 0: refused
    std::string message;  // the start of the reason
  } cases[] = {
      {"x.mp3", "", 48000, 0,
       "x.mp3: cannot write .mp3 files (supported: .wav, .wave, .aiff, .aif, .aifc, .flac, "
       ".ogg, .oga, .opus, .w64, .rf64; or set --format)"},
      {"x.M4A", "", 48000, 0, "x.M4A: cannot write .m4a files"},
      {"x.m4a", "wav", 48000, wav24, ""},
      {"x", "", 48000, wav24, ""},  // no extension: the input's container
      {"x.ogg", "", 384000, 0, "x.ogg: cannot write Vorbis in Ogg with 1 channel(s) at 384000 Hz"},
      {"x.ogg", "", 48000, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ""},
      {"x.w64", "", 48000, SF_FORMAT_W64 | SF_FORMAT_PCM_24, ""},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(ChooseOutputFormat(wav24, c.container, "", c.output, 1, c.rate), c.format) << c.output;
      // Reached when nothing was thrown, so a case that expects a refusal fails here even if the
      // returned format happened to be 0.
      EXPECT_NE(c.format, 0) << c.output << ": accepted";
    } catch (const FileError& e) {
      EXPECT_EQ(c.format, 0) << e.what();
      // Compares just as many characters as the table gives, so a case may list the beginning of a
      // longer message. The .M4A case shows the file name kept as typed and the extension in lower
      // case.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
}

TEST(CliLayout, MoreThanTwoChannelsGetAnExtensibleHeaderWithTheirMask) {
  ScratchDir dir;
  // 4 channels as front left, right, centre and LFE: the input's layout, not the usual quad.
  const std::vector<double> silence(480, 0.0);
  OruTest::WriteAudio(dir / "lfe.wav", OruTest::Audio{48000, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
                                                      std::vector<std::vector<double>>(4, silence)});
  {
    const int fd = ::open((dir / "lfe.wav").c_str(), O_RDWR);
    // Bits 0 to 3 are front left, front right, centre and LFE, together 0x0F; the usual quad with
    // two back speakers would be 0x33.
    ASSERT_TRUE(PatchChannelMask(fd, 0x0F));
    ::close(fd);
  }
  const struct {
    std::string input;
    int channels;
    // 0 marks an input that was already written above with its patched mask; the others are
    // created in the loop.
    int inFormat;
    bool keep;
    std::uint32_t tag, mask;  // the fmt chunk's format tag, and its mask when extensible
  } cases[] = {
      {"c3.flac", 3, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true, 0xFFFE, 0x7},
      {"c6.flac", 6, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true, 0xFFFE, 0x3F},
      {"c6s.flac", 6, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false, 0xFFFE, 0x3F},  // a layout is no metadata
      {"lfe.wav", 4, 0, true, 0xFFFE, 0x0F},
      {"c2.flac", 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true, 1, 0},
  };
  for (const auto& c : cases) {
    if (c.inFormat)
      OruTest::WriteAudio(dir / c.input, OruTest::Audio{48000, c.inFormat,
                                                        std::vector<std::vector<double>>(
                                                            static_cast<std::size_t>(c.channels), silence)});
    const std::string out = dir / (c.input + ".wav");
    const int format = ChooseOutputFormat(c.inFormat ? c.inFormat : SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, "",
                                          "", out, c.channels, 48000);
    // Nothing may be reported as lost, so the layout has to arrive without being counted as
    // metadata, with keep on or off.
    EXPECT_TRUE(Copy(dir / c.input, out, format, c.keep).empty()) << c.input;
    const std::string fmt = Chunks(Bytes(out)).at("fmt ");
    // The tag is 16 bits, low byte first: 0xFFFE announces the extensible form, 1 is plain PCM.
    EXPECT_EQ(static_cast<unsigned char>(fmt[0]) | (static_cast<unsigned char>(fmt[1]) << 8), c.tag)
        << c.input;
    // A plain PCM fmt chunk ends after 16 bytes and has no mask to read. In the extensible form
    // the mask sits at 20, after the extension size and the valid bits.
    if (c.tag == 0xFFFE) {
      EXPECT_EQ(Le32(fmt, 20), c.mask) << c.input;
    }
    Read back(out);
    EXPECT_EQ(back.info.channels, c.channels);
  }
  // WAV stores channels in the order of their mask bits. Right before left cannot be expressed
  // that way, so the answer is 0, no mask.
  EXPECT_EQ(LayoutMask(SF_FORMAT_WAVEX, 3,
                       {SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_LFE}),
            0u);
}

TEST(CliEncoder, QualityAndCompressionReachTheEncoder) {
  ScratchDir dir;
  std::vector<double> noise(48000);
  // A fixed seed gives the same noise on each run, so the sizes are comparable. The top 53 bits
  // scaled by 2^-53 lie in [0, 1), which becomes -0.1 up to 0.1.
  std::uint64_t state = 1;
  for (double& v : noise) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    v = 0.2 * (static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5);
  }
  // Encodes the same noise and returns the file size, the one sign checked here that a setting
  // reached the encoder. A setting that is not under test is passed as -1.
  auto size = [&](const std::string& name, int format, double quality, int compression) {
    WriteSettings settings;
    settings.quality = quality;
    settings.compression = compression;
    // Input and output formats are the same, so no dither is added to the 24-bit FLAC files, where
    // it would change the sizes.
    settings.inputFormat = format;
    AudioWriter writer(dir / name, format, 48000, 1, true, settings);
    writer.Write(noise.data(), static_cast<std::int64_t>(noise.size()));
    writer.Commit();
    return Bytes(dir / name).size();
  };
  // The factor of two asks for a clear gap, not a difference of a few bytes that might come from
  // the header.
  EXPECT_LT(size("q0.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.0, -1) * 2,
            size("q1.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1.0, -1));
  EXPECT_LT(size("q0.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 0.0, -1) * 2,
            size("q1.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1.0, -1));
  EXPECT_GT(size("c0.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, -1, 0),
            size("c8.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, -1, 8));
}
