/*
 * Copies the descriptive data of an audio file from one libsndfile handle to another and patches
 * what must be written as raw bytes. ReadMetadata gathers everything into a Metadata value, adding
 * the names of unknown chunks found by its own scan of the descriptor. WriteMetadata offers each
 * item to the output and returns the names of those that did not go in, judged by the
 * per-container table in CarriesFor as well as by the setter's answer. LayoutMask,
 * PatchChannelMask and AppendCueLabels deal with the speaker mask and the cue labels; the latter
 * two edit the bytes of a finished file through its descriptor, so they belong after libsndfile
 * has closed it.
 */
#include "cli/Metadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace OruCli {

namespace {

// Room for the longest coding history and cart tag text a file is likely to hold.
constexpr std::size_t kTextRoom = 16 * 1024;
using BroadcastInfo = SF_BROADCAST_INFO_VAR(kTextRoom);
using CartInfo = SF_CART_INFO_VAR(kTextRoom);

// The order here is the order in which ReadMetadata collects strings, and so the order in which
// WriteMetadata reports them. A type added here is also taken to fit FLAC and Ogg, since
// CarriesFor builds their list from this table.
const struct {
  int type;
  const char* name;
} kStrings[] = {
    {SF_STR_TITLE, "title"},   {SF_STR_COPYRIGHT, "copyright"}, {SF_STR_SOFTWARE, "software"},
    {SF_STR_ARTIST, "artist"}, {SF_STR_COMMENT, "comment"},     {SF_STR_DATE, "date"},
    {SF_STR_ALBUM, "album"},   {SF_STR_LICENSE, "license"},     {SF_STR_TRACKNUMBER, "track number"},
    {SF_STR_GENRE, "genre"},
};

// The top byte is widened before its shift because p[3] promotes to a signed int, which a value of
// 0x80 or more would overflow at 24 bits.
std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t Be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
void PutLe32(unsigned char* p, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<unsigned char>(v >> (8 * b));
}

// Makes a chunk ID fit for a message: bytes outside printable ASCII become '?' and padding spaces
// at the end go, so "abc " reads "abc chunk".
std::string ChunkName(const unsigned char* id) {
  std::string name(reinterpret_cast<const char*>(id), 4);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name + " chunk";
}

// The chunks of a RIFF WAV or AIFF file that libsndfile does not carry over.
std::vector<std::string> ForeignChunks(int fd, int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  const bool wav = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
  const bool aiff = major == SF_FORMAT_AIFF;
  static const std::vector<std::string> kWavKnown = {"fmt ", "data", "fact", "LIST", "bext", "cue ",
                                                     "smpl", "cart", "JUNK", "junk", "PAD ", "FLLR"};
  static const std::vector<std::string> kAiffKnown = {"COMM", "SSND", "FVER", "MARK", "INST", "NAME",
                                                      "AUTH", "(c) ", "ANNO", "COMT", "CHAN"};
  const std::vector<std::string>& known = wav ? kWavKnown : kAiffKnown;
  std::vector<std::string> names;
  struct stat st {};
  // Other containers, RF64 among them, and inputs that are no regular file, such as a pipe, give
  // an empty list rather than an error.
  if ((!wav && !aiff) || fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return names;
  unsigned char head[12];
  // pread takes its own offset, so the scan does not move the descriptor's file position.
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return names;
  if (std::memcmp(head, wav ? "RIFF" : "FORM", 4) != 0) return names;
  off_t at = 12;
  // The step below is at least 8 bytes, so the walk moves forward even over empty chunks; the
  // limit of 256 bounds the work on a file of very many tiny ones.
  for (int chunks = 0; chunks < 256 && at + 8 <= st.st_size; ++chunks) {
    unsigned char c[8];
    if (::pread(fd, c, sizeof c, at) != static_cast<ssize_t>(sizeof c)) break;
    // RIFF stores sizes little-endian, AIFF big-endian.
    const std::uint32_t size = wav ? Le32(c + 4) : Be32(c + 4);
    const std::string id(reinterpret_cast<const char*>(c), 4);
    if (std::find(known.begin(), known.end(), id) == known.end()) {
      const std::string name = ChunkName(c);
      // Each name is listed once, however often the chunk occurs; IDs that look alike after
      // ChunkName count as one.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    // The size field leaves out the 8-byte header and the pad byte after an odd body: a size of 5
    // moves on by 8 + 5 + 1 = 14.
    at += 8 + static_cast<off_t>(size) + (size & 1);
  }
  return names;
}

// Short names of the speaker positions, for the layout tables below.
enum Speaker : int {
  FL = SF_CHANNEL_MAP_FRONT_LEFT,
  FR = SF_CHANNEL_MAP_FRONT_RIGHT,
  FC = SF_CHANNEL_MAP_FRONT_CENTER,
  LFE = SF_CHANNEL_MAP_LFE,
  RL = SF_CHANNEL_MAP_REAR_LEFT,
  RR = SF_CHANNEL_MAP_REAR_RIGHT,
  RC = SF_CHANNEL_MAP_REAR_CENTER,
  SL = SF_CHANNEL_MAP_SIDE_LEFT,
  SR = SF_CHANNEL_MAP_SIDE_RIGHT
};

// The layouts a format implies for its channel count, so losing them loses nothing.
bool StandardMap(const std::vector<int>& map) {
  static const std::vector<std::vector<int>> standard = {
      {SF_CHANNEL_MAP_MONO},
      {SF_CHANNEL_MAP_CENTER},
      {FC},
      {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT},
      {FL, FR},
      {FL, FR, RL, RR},
      {FL, FR, FC, LFE, RL, RR},
      {FL, FR, FC, LFE, SL, SR},
      {FL, FR, FC, LFE, RL, RR, SL, SR},
  };
  // The match is exact in order and length. A five-channel map is in no row, so it counts as worth
  // reporting when lost.
  return std::find(standard.begin(), standard.end(), map) != standard.end();
}

// What libsndfile writes into each container. Its setters accept more than
// it writes (cue points into FLAC), so their answer alone does not say.
struct Carries {
  std::vector<int> strings;
  // CarriesFor fills these by position, so their order must match its braces.
  bool broadcast = false, cues = false, instrument = false, cart = false, channelMap = false;
};

// The RIFF list lacks the license field, which therefore reaches FLAC and Ogg alone. A container
// not named in the switch gets an empty record, so every item offered to it is reported as
// refused.
Carries CarriesFor(int format) {
  const std::vector<int> riff = {SF_STR_TITLE,  SF_STR_COPYRIGHT,   SF_STR_SOFTWARE,
                                 SF_STR_ARTIST, SF_STR_COMMENT,     SF_STR_DATE,
                                 SF_STR_ALBUM,  SF_STR_TRACKNUMBER, SF_STR_GENRE};
  std::vector<int> all;
  for (const auto& s : kStrings) all.push_back(s.type);
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: return {riff, true, true, true, true, false};
    case SF_FORMAT_WAVEX: return {riff, true, true, true, false, true};
    case SF_FORMAT_RF64: return {riff, true, false, false, true, true};
    case SF_FORMAT_AIFF:
      return {{SF_STR_TITLE, SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST, SF_STR_COMMENT},
              false,
              false,
              false,
              false,
              false};
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG: return {all, false, false, false, false, false};
    default: return {};
  }
}

// The size libsndfile wants for a variable-length record: the fixed part and the text.
template <typename Record, typename Size>
int UsedSize(const std::vector<char>& raw, std::size_t textOffset, Size Record::*size) {
  // The fixed part is copied out of the byte buffer to read its length field as a proper object.
  Record head;
  std::memcpy(&head, raw.data(), std::min(raw.size(), sizeof head));
  // Capping the text at kTextRoom keeps the result within the buffer ReadMetadata allocated, even
  // if the record claims more. A text of 300 bytes gives textOffset + 300.
  return static_cast<int>(textOffset + std::min<std::size_t>(head.*size, kTextRoom));
}

}  // namespace

// Foreign chunks count too: an input with nothing else still has something to report as lost.
bool Metadata::Empty() const {
  return strings.empty() && !broadcast && cues.empty() && !instrument && !cart && channelMap.empty() &&
         foreign.empty();
}

Metadata ReadMetadata(SNDFILE* file, int fd, int format) {
  Metadata m;
  // Absent and empty strings are both skipped, so an empty one is not reported as refused later.
  for (const auto& s : kStrings)
    if (const char* text = sf_get_string(file, s.type))
      if (*text) m.strings.emplace_back(s.type, text);
  // The buffer is kept only if libsndfile fills it; a null pointer in Metadata means the input has
  // no such record.
  auto bext = std::make_shared<std::vector<char>>(sizeof(BroadcastInfo));
  if (sf_command(file, SFC_GET_BROADCAST_INFO, bext->data(), static_cast<int>(bext->size())) == SF_TRUE)
    m.broadcast = bext;
  std::uint32_t cueCount = 0;
  if (sf_command(file, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) == SF_TRUE && cueCount > 0) {
    // libsndfile's cue record is a 32-bit count followed directly by the points, so the count must
    // be known before the buffer can be sized.
    std::vector<char> raw(sizeof(std::uint32_t) + cueCount * sizeof(SF_CUE_POINT));
    if (sf_command(file, SFC_GET_CUE, raw.data(), static_cast<int>(raw.size())) == SF_TRUE) {
      std::uint32_t n = 0;
      std::memcpy(&n, raw.data(), sizeof n);
      // The smaller of the two counts keeps the copy below inside the raw buffer.
      m.cues.resize(std::min(n, cueCount));
      std::memcpy(m.cues.data(), raw.data() + sizeof(std::uint32_t), m.cues.size() * sizeof(SF_CUE_POINT));
    }
  }
  auto instrument = std::make_shared<SF_INSTRUMENT>();
  if (sf_command(file, SFC_GET_INSTRUMENT, instrument.get(), sizeof(SF_INSTRUMENT)) == SF_TRUE)
    m.instrument = instrument;
  auto cart = std::make_shared<std::vector<char>>(sizeof(CartInfo));
  if (sf_command(file, SFC_GET_CART_INFO, cart->data(), static_cast<int>(cart->size())) == SF_TRUE)
    m.cart = cart;
  SF_INFO info{};
  sf_command(file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
  // The map needs one entry per channel. Should the query above fail, info stays zeroed, the map
  // is empty and the next command is skipped.
  std::vector<int> map(static_cast<std::size_t>(std::max(0, info.channels)));
  if (!map.empty() && sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                                 static_cast<int>(map.size() * sizeof(int))) == SF_TRUE)
    m.channelMap = map;
  m.foreign = ForeignChunks(fd, format);
  return m;
}

std::vector<std::string> WriteMetadata(SNDFILE* file, int format, const Metadata& m) {
  const Carries carries = CarriesFor(format);
  std::vector<std::string> refused;
  for (const auto& s : m.strings) {
    // The table is asked first, so the setter is not called for a string the container would drop.
    const bool takes =
        std::find(carries.strings.begin(), carries.strings.end(), s.first) != carries.strings.end();
    // sf_set_string reports success as 0, unlike the sf_command calls below, which answer SF_TRUE.
    if (!takes || sf_set_string(file, s.first, s.second.c_str()) != 0)
      for (const auto& k : kStrings)
        if (k.type == s.first) refused.push_back(k.name);
  }
  if (m.broadcast) {
    // Passes the used part of the record instead of the whole 16 KiB buffer.
    const int size = UsedSize<SF_BROADCAST_INFO>(*m.broadcast, offsetof(BroadcastInfo, coding_history),
                                                 &SF_BROADCAST_INFO::coding_history_size);
    if (!carries.broadcast || sf_command(file, SFC_SET_BROADCAST_INFO, m.broadcast->data(), size) != SF_TRUE)
      refused.push_back("broadcast info (bext)");
  }
  if (!m.cues.empty()) {
    // Rebuilds the layout that ReadMetadata took apart: the count, then the points.
    std::vector<char> raw(sizeof(std::uint32_t) + m.cues.size() * sizeof(SF_CUE_POINT));
    const auto n = static_cast<std::uint32_t>(m.cues.size());
    std::memcpy(raw.data(), &n, sizeof n);
    std::memcpy(raw.data() + sizeof n, m.cues.data(), m.cues.size() * sizeof(SF_CUE_POINT));
    if (!carries.cues || sf_command(file, SFC_SET_CUE, raw.data(), static_cast<int>(raw.size())) != SF_TRUE)
      refused.push_back("cue points");
  }
  if (m.instrument && (!carries.instrument || sf_command(file, SFC_SET_INSTRUMENT, m.instrument.get(),
                                                         sizeof(SF_INSTRUMENT)) != SF_TRUE))
    refused.push_back("instrument and loops");
  if (m.cart) {
    const int size =
        UsedSize<SF_CART_INFO>(*m.cart, offsetof(CartInfo, tag_text), &SF_CART_INFO::tag_text_size);
    if (!carries.cart || sf_command(file, SFC_SET_CART_INFO, m.cart->data(), size) != SF_TRUE)
      refused.push_back("cart chunk");
  }
  // Only the extensible header records a layout (SetLayout writes it); a
  // standard one is implied elsewhere.
  (void)file;
  // The map is merely checked here, not set. A plain stereo map going into FLAC passes silently,
  // while front left, right, centre and two rears is reported.
  if (!m.channelMap.empty() && !carries.channelMap && !StandardMap(m.channelMap))
    refused.push_back("channel map");
  // These are reported whatever the output format, even when it equals the input's.
  refused.insert(refused.end(), m.foreign.begin(), m.foreign.end());
  return refused;
}

std::uint32_t LayoutMask(int format, int channels, const std::vector<int>& inputMap) {
  const int major = format & SF_FORMAT_TYPEMASK;
  // One or two channels need no mask from here, and other containers have no place for one.
  if ((major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) || channels <= 2) return 0;
  // The usual layouts by channel count (as other tools write them) when the input names none.
  static const std::vector<std::vector<int>> usual = {
      {FL, FR, FC},
      {FL, FR, RL, RR},
      {FL, FR, FC, RL, RR},
      {FL, FR, FC, LFE, RL, RR},
      {FL, FR, FC, LFE, RC, SL, SR},
      {FL, FR, FC, LFE, RL, RR, SL, SR},
  };
  std::vector<int> map = inputMap;
  // A map whose length differs from the channel count, including an empty one, gives way to the
  // usual layout.
  if (static_cast<int>(map.size()) != channels) {
    // The table starts at three channels and ends at eight; from nine on there is no usual layout
    // and the result is 0.
    if (channels - 3 >= static_cast<int>(usual.size())) return 0;
    map = usual[static_cast<std::size_t>(channels - 3)];
  }
  // The speaker bits of the extensible header, in the order they must appear.
  static const std::pair<int, std::uint32_t> bits[] = {
      {SF_CHANNEL_MAP_MONO, 0x4},
      {SF_CHANNEL_MAP_CENTER, 0x4},
      {SF_CHANNEL_MAP_LEFT, 0x1},
      {SF_CHANNEL_MAP_RIGHT, 0x2},
      {FL, 0x1},
      {FR, 0x2},
      {FC, 0x4},
      {LFE, 0x8},
      {RL, 0x10},
      {RR, 0x20},
      {SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, 0x40},
      {SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, 0x80},
      {RC, 0x100},
      {SL, 0x200},
      {SR, 0x400},
      {SF_CHANNEL_MAP_TOP_CENTER, 0x800},
      {SF_CHANNEL_MAP_TOP_FRONT_LEFT, 0x1000},
      {SF_CHANNEL_MAP_TOP_FRONT_CENTER, 0x2000},
      {SF_CHANNEL_MAP_TOP_FRONT_RIGHT, 0x4000},
      {SF_CHANNEL_MAP_TOP_REAR_LEFT, 0x8000},
      {SF_CHANNEL_MAP_TOP_REAR_CENTER, 0x10000},
      {SF_CHANNEL_MAP_TOP_REAR_RIGHT, 0x20000},
  };
  // Samples are interleaved in the order of the mask's bits, so the map must rise strictly. FL,
  // FR, RL, RR gives 0x1 + 0x2 + 0x10 + 0x20 = 0x33; FL, FC, FR fails at FR, as 0x2 is below 0x4.
  // A repeated speaker fails as well.
  std::uint32_t mask = 0, last = 0;
  for (int c : map) {
    std::uint32_t bit = 0;
    for (const auto& b : bits)
      if (b.first == c) bit = b.second;
    // A channel without a speaker, or out of the header's order, cannot be said.
    if (bit == 0 || bit <= last) return 0;
    mask |= bit;
    last = bit;
  }
  return mask;
}

bool PatchChannelMask(int fd, std::uint32_t mask) {
  unsigned char head[12];
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  if (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) return false;
  off_t at = 12;
  for (int chunks = 0; chunks < 64; ++chunks) {
    // Holds the 8-byte chunk header and the body up to the end of the mask, which fills body bytes
    // 20 to 23. Fewer bytes than this left in the file end the search with false.
    unsigned char c[8 + 24];
    if (::pread(fd, c, sizeof c, at) != static_cast<ssize_t>(sizeof c)) return false;
    const std::uint32_t size = Le32(c + 4);
    if (std::memcmp(c, "fmt ", 4) == 0) {
      // WAVE_FORMAT_EXTENSIBLE with its 22 extra bytes; the mask follows the valid bits.
      if (size < 40 || c[8] != 0xFE || c[9] != 0xFF) return false;
      unsigned char m[4];
      PutLe32(m, mask);
      // Overwrites four bytes in place, so no size field changes. The descriptor must be open for
      // both reading and writing.
      return ::pwrite(fd, m, 4, at + 8 + 20) == 4;
    }
    at += 8 + static_cast<off_t>(size) + (size & 1);
  }
  return false;
}

bool AppendCueLabels(int fd, const std::vector<SF_CUE_POINT>& cues) {
  std::string list = "adtl";
  for (const SF_CUE_POINT& c : cues) {
    // The name may fill its array without a terminator, hence the bounded length.
    const std::size_t length = ::strnlen(c.name, sizeof c.name);
    if (length == 0) continue;
    const std::string text(c.name, length);
    unsigned char head[12];
    std::memcpy(head, "labl", 4);
    // The size covers the 4-byte cue ID, the text and its terminator, but not the pad byte.
    // "Verse" gives 4 + 5 + 1 = 10.
    PutLe32(head + 4, static_cast<std::uint32_t>(4 + text.size() + 1));
    // The ID ties the label to its cue point, so it must equal the index written with that point.
    PutLe32(head + 8, static_cast<std::uint32_t>(c.indx));
    list.append(reinterpret_cast<const char*>(head), sizeof head);
    list += text;
    list += '\0';
    // Padding each entry to an even length keeps the whole list even, so the LIST chunk needs no
    // pad of its own.
    if ((text.size() + 1) & 1) list += '\0';
  }
  // With no named cue there is just the list type: nothing to do, which counts as success and
  // leaves the file untouched.
  if (list.size() == 4) return true;
  unsigned char head[12];
  struct stat st {};
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
      std::memcmp(head, "RIFF", 4) != 0 || ::fstat(fd, &st) != 0)
    return false;
  // A chunk starts on an even offset.
  off_t end = st.st_size + (st.st_size & 1);
  std::string chunk = "LIST";
  unsigned char size[4];
  PutLe32(size, static_cast<std::uint32_t>(list.size()));
  chunk.append(reinterpret_cast<const char*>(size), 4);
  chunk += list;
  // After an odd length the missing pad byte joins the same write: with 1001 bytes, end goes from
  // 1002 back to 1001, the zero lands there and LIST starts at 1002.
  if (st.st_size & 1) chunk.insert(chunk.begin(), '\0'), end -= 1;
  // The RIFF size is 32 bits wide and leaves out the first 8 bytes. Checking before the write
  // keeps a file that would outgrow it unchanged.
  if (static_cast<std::uint64_t>(end) + chunk.size() - 8 > 0xFFFFFFFFu) return false;
  if (::pwrite(fd, chunk.data(), chunk.size(), end) != static_cast<ssize_t>(chunk.size())) return false;
  // The header is updated last, so a failed append leaves the old size in place. A 1000-byte file
  // with a 30-byte chunk added gets 1022.
  PutLe32(size, static_cast<std::uint32_t>(end + static_cast<off_t>(chunk.size()) - 8));
  return ::pwrite(fd, size, 4, 4) == 4;
}

std::string NotCarriedLine(const std::vector<std::string>& names, const std::string& formatName) {
  std::string line = "metadata not carried into " + formatName + ":";
  // An empty list leaves the line ending at the colon.
  for (std::size_t i = 0; i < names.size(); ++i) line += (i ? ", " : " ") + names[i];
  return line;
}

}  // namespace OruCli
