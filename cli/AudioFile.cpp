/*
 * Reads audio from files and pipes through libsndfile and writes results under a hidden temporary
 * name that becomes the target only on commit. AudioReader keeps its own descriptor, so the
 * decoder on top can be closed and reopened. AudioWriter quantises samples into the file of its
 * PendingFile; Commit must follow the last Write, and destroying the writer without it removes the
 * temporary file. Formats are chosen and tried out before anything is written. Failures surface as
 * FileError carrying the path.
 */
#include "cli/AudioFile.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/TempRegistry.h"

namespace OruCli {

namespace {

// Must run before another call can change errno, which is why callers that still have to close a
// descriptor store the text first.
std::string SystemReason() { return std::strerror(errno); }

// "a.wav" gives ".", "/a.wav" gives "/", and "out/a.wav" gives "out".
std::string DirName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The cast matters because tolower is undefined for negative char values, such as UTF-8 bytes
// where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A leading dot does not start an extension: ".wav" has none, while ".take.WAV" gives "wav".
std::string Extension(const std::string& path) {
  const std::string base = BaseName(path);
  const auto dot = base.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : Lower(base.substr(dot + 1));
}

// Serves both the lookup by name and the list shown in error messages. Names are lower case, so
// callers lower theirs first. Ogg Vorbis and Opus share one container value; the subtype tells
// them apart.
const struct {
  const char* name;
  int major;
} kContainers[] = {
    {"wav", SF_FORMAT_WAV},   {"wave", SF_FORMAT_WAV},  {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF},
    {"aifc", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC}, {"ogg", SF_FORMAT_OGG},   {"oga", SF_FORMAT_OGG},
    {"opus", SF_FORMAT_OGG},  {"w64", SF_FORMAT_W64},   {"rf64", SF_FORMAT_RF64},
};

int MajorFromName(const std::string& name) {
  for (const auto& c : kContainers)
    if (name == c.name) return c.major;
  return 0;
}

// A sink that takes everything, for asking an encoder whether it starts.
struct Discard {
  // Position and length are kept as a real file would keep them, because a writer may seek back to
  // complete a header. Length is the farthest byte written, not the current position.
  sf_count_t pos = 0, length = 0;
  static sf_count_t Length(void* self) { return static_cast<Discard*>(self)->length; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    auto& d = *static_cast<Discard*>(self);
    d.pos = whence == SEEK_SET ? offset : whence == SEEK_CUR ? d.pos + offset : d.length + offset;
    return d.pos;
  }
  static sf_count_t Read(void*, sf_count_t, void*) { return 0; }
  static sf_count_t Write(const void*, sf_count_t n, void* self) {
    auto& d = *static_cast<Discard*>(self);
    d.pos += n;
    d.length = std::max(d.length, d.pos);
    return n;
  }
  static sf_count_t Tell(void* self) { return static_cast<Discard*>(self)->pos; }
};

// Encoders refuse some rates only once they start (Vorbis above 192 kHz), too
// late to refuse before writing: a few frames into nowhere find out.
bool EncoderStarts(const SF_INFO& wanted) {
  // The library may change the structure it is given, so it works on a copy.
  SF_INFO info = wanted;
  Discard sink;
  SF_VIRTUAL_IO io = {Discard::Length, Discard::Seek, Discard::Read, Discard::Write, Discard::Tell};
  SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
  if (!f) return false;
  std::vector<float> frames(static_cast<std::size_t>(64 * info.channels));
  const bool wrote = sf_writef_float(f, frames.data(), 64) == 64;
  // The close comes first in the expression so that it runs even after a failed write; it also
  // flushes the encoder, which may report its failure only then.
  return sf_close(f) == 0 && wrote;
}

// An unknown name gives 0, which the final Writable check in ChooseOutputFormat refuses.
int SubtypeFromName(const std::string& name, int major) {
  if (name == "pcm8") return major == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
  if (name == "pcm16") return SF_FORMAT_PCM_16;
  if (name == "pcm24") return SF_FORMAT_PCM_24;
  if (name == "pcm32") return SF_FORMAT_PCM_32;
  if (name == "float") return SF_FORMAT_FLOAT;
  if (name == "double") return SF_FORMAT_DOUBLE;
  if (name == "vorbis") return SF_FORMAT_VORBIS;
  if (name == "opus") return SF_FORMAT_OPUS;
  return 0;
}

std::string SubtypeName(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: return "8-bit PCM";
    case SF_FORMAT_PCM_16: return "16-bit PCM";
    case SF_FORMAT_PCM_24: return "24-bit PCM";
    case SF_FORMAT_PCM_32: return "32-bit PCM";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    case SF_FORMAT_VORBIS: return "Vorbis";
    case SF_FORMAT_OPUS: return "Opus";
    default:
      return "sample format 0x" + [&] {
        std::ostringstream s;
        s << std::hex << subtype;
        return s.str();
      }();
  }
}

std::string MajorName(int major) {
  switch (major) {
    case SF_FORMAT_WAV: return "WAV";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_OGG: return "Ogg";
    default: {
      // Containers without a case above are looked up in libsndfile, which finds the entry by the
      // format set here.
      SF_FORMAT_INFO fi{};
      fi.format = major;
      if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) == 0 && fi.name) return fi.name;
      return "audio";
    }
  }
}

bool Writable(int format, int channels, int sampleRate) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  // The format check passes Opus at any rate, but the encoder refuses all but these
  // only once the file is opened, which is too late to refuse before writing.
  if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS && sampleRate != 8000 && sampleRate != 12000 &&
      sampleRate != 16000 && sampleRate != 24000 && sampleRate != 48000)
    return false;
  // The cheap checks come first; the trial encode below runs just for Ogg and FLAC, whose encoders
  // can refuse what the format check accepts.
  if (sf_format_check(&info) != SF_TRUE) return false;
  const int major = format & SF_FORMAT_TYPEMASK;
  return (major != SF_FORMAT_OGG && major != SF_FORMAT_FLAC) || EncoderStarts(info);
}

std::string SupportedExtensions() {
  std::string list;
  for (const auto& c : kContainers) list += std::string(list.empty() ? "" : ", ") + "." + c.name;
  return list;
}

}  // namespace

// Uses lstat so that a symbolic link whose target is gone still counts as an existing name.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Creates the parents first by recursion: for "a/b/c" it makes "a", then "a/b", then "a/b/c". An
// empty path fails.
bool MakeFolders(const std::string& path) {
  if (path.empty() || IsDirectory(path)) return !path.empty();
  // The search starts before the last character, so a trailing slash is skipped and the parent of
  // "a/b/" is "a".
  const auto slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  // EEXIST counts as success when a folder is there, since another process may have made it after
  // the check above.
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(path));
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives a string that is equal for two spellings of the same file. An existing file is known by
// device and inode, so hard and symbolic links to it match; the "inode" and "path" prefixes keep
// the two kinds of answer apart.
std::string FileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  // Not there yet: resolve the longest prefix that exists, the rest by its spelling.
  std::string resolved;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) resolved = cwd;
  }
  bool existing = true;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    // Below a missing folder ".." can only be handled by spelling: with "new" missing,
    // "/data/new/../a.wav" becomes "/data/a.wav". While the prefix exists, realpath takes the step
    // instead, because the parent of a linked folder may lie elsewhere.
    if (part == ".." && !existing) {
      const auto slash = resolved.find_last_of('/');
      resolved = slash == std::string::npos ? std::string() : resolved.substr(0, slash);
      continue;
    }
    const std::string next = resolved + "/" + part;
    if (existing) {
      if (char* real = ::realpath(next.c_str(), nullptr)) {
        // The root is held as an empty string so that adding "/" and the next part does not double
        // the slash.
        resolved = std::strcmp(real, "/") == 0 ? std::string() : std::string(real);
        std::free(real);
        continue;
      }
      existing = false;
    }
    resolved = next;
  }
  return "path " + (resolved.empty() ? std::string("/") : resolved);
}

bool SameFile(const std::string& a, const std::string& b) { return FileIdentity(a) == FileIdentity(b); }

// The temporary file lies in the target's folder so that the final rename stays on one filesystem.
// "out/a.wav" gives "out/.a.wav.partial-XXXXXX"; mkstemp needs the six X at the very end.
std::string TemporaryPattern(const std::string& target) {
  static const std::string suffix = ".partial-XXXXXX";
  std::string base = BaseName(target);
  // A long name is cut, on a character boundary, so the hidden name still fits.
  const std::size_t room = NAME_MAX - 1 - suffix.size();
  if (base.size() > room) {
    // With a NAME_MAX of 255 the base may keep 239 bytes. The byte at the cut is the first one
    // dropped; if it continues a UTF-8 character, the cut moves back to that character's start.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  return DirName(target) + "/." + base + suffix;
}

// ---- reading ----

namespace {

// The top byte is widened before the shift, since shifting it into the sign bit of an int would
// overflow.
std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t Be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The frame count a WAV or AIFF header claims for its data; -1 when it does not
// say (other formats, or a size left open by a streaming writer). libsndfile
// trims the count to what the file holds, which hides a truncated file.
std::int64_t HeaderFrames(int fd, const SF_INFO& info) {
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const bool wav = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
  const bool aiff = major == SF_FORMAT_AIFF;
  if (!wav && !aiff) return -1;
  unsigned char head[12];
  // pread leaves the file offset alone, which matters because the open decoder shares this
  // descriptor.
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return -1;
  if (wav && std::memcmp(head, "RIFF", 4) != 0) return -1;
  if (aiff && std::memcmp(head, "FORM", 4) != 0) return -1;
  std::uint32_t blockAlign = 0;
  off_t at = 12;
  // The limit bounds the work on a file made of very many small chunks.
  for (int chunks = 0; chunks < 64; ++chunks) {
    // Large enough for the fields used below: the block size of "fmt " at bytes 20 and 21, and the
    // frame count of "COMM" at bytes 10 to 13, both counted from the chunk's start. A shorter read
    // near the end of the file is fine as long as the 8-byte chunk header is there.
    unsigned char c[26];
    const ssize_t got = ::pread(fd, c, sizeof c, at);
    if (got < 8) return -1;
    const std::uint32_t size = wav ? Le32(c + 4) : Be32(c + 4);
    if (wav && std::memcmp(c, "fmt ", 4) == 0 && got >= 22) blockAlign = c[20] | (c[21] << 8);
    if (wav && std::memcmp(c, "data", 4) == 0) {
      if (blockAlign == 0 || size == 0 || size == 0xFFFFFFFFu) return -1;
      // 176400 bytes of 16-bit stereo, 4 bytes per frame, claim 44100 frames.
      return size / blockAlign;
    }
    if (aiff && std::memcmp(c, "COMM", 4) == 0 && got >= 14) return Be32(c + 10);
    // Chunks are padded to an even length: one of 5 bytes is passed by 8 + 5 + 1 = 14.
    at += 8 + static_cast<off_t>(size) + (size & 1);
  }
  return -1;
}

// The first bytes of a pipe, read without taking them out of it.
std::string PeekPipe(int fd, std::size_t n) {
  int scratch[2];
  if (::pipe2(scratch, O_CLOEXEC) != 0) return {};
  std::string bytes;
  // tee copies the bytes into the scratch pipe and leaves them in the source. It fails when the
  // source is not a pipe, and the empty result then sends Decode to the ordinary open.
  const ssize_t copied = ::tee(fd, scratch[1], n, 0);
  if (copied > 0) {
    bytes.resize(static_cast<std::size_t>(copied));
    if (::read(scratch[0], &bytes[0], bytes.size()) != copied) bytes.clear();
  }
  ::close(scratch[0]);
  ::close(scratch[1]);
  return bytes;
}

}  // namespace

// libsndfile's FLAC decoder steps back over the header it has just read, which
// a pipe cannot do; this keeps the first megabyte so it can, and lets go of
// the rest once read.
struct AudioReader::Rewindable {
  // The buffer holds the stream from base onwards, and pos stays between base and the end of the
  // buffer. Within the first megabyte base is 0, so the decoder can go back to the very start.
  static constexpr sf_count_t kWindow = 1 << 20;
  int fd = -1;
  std::vector<unsigned char> bytes;
  sf_count_t base = 0;  // stream offset of bytes[0]
  sf_count_t pos = 0;
  bool ended = false;

  // Reads until the buffer reaches the given stream offset or the stream ends. It takes up to 64
  // KiB at a time, so it may hold more than was asked for.
  void Fill(sf_count_t upto) {
    while (!ended && base + static_cast<sf_count_t>(bytes.size()) < upto) {
      unsigned char buf[65536];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended = true;
        break;
      }
      bytes.insert(bytes.end(), buf, buf + n);
    }
  }
  static sf_count_t Length(void*) { return -1; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    auto& r = *static_cast<Rewindable*>(self);
    // Seeking from the end is impossible with an unknown length; it yields -1, which the next test
    // refuses. A forward seek reads the stream up to the new position, and a refused seek leaves
    // pos unchanged.
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? r.pos + offset : -1;
    if (to < r.base) return -1;
    r.Fill(to);
    if (to > r.base + static_cast<sf_count_t>(r.bytes.size())) return -1;
    r.pos = to;
    return to;
  }
  static sf_count_t Read(void* out, sf_count_t n, void* self) {
    auto& r = *static_cast<Rewindable*>(self);
    r.Fill(r.pos + n);
    const sf_count_t at = r.pos - r.base;
    // Less than n is returned only when the stream ended first; at the end the count is 0.
    const sf_count_t got = std::clamp<sf_count_t>(static_cast<sf_count_t>(r.bytes.size()) - at, 0, n);
    std::memcpy(out, r.bytes.data() + at, static_cast<std::size_t>(got));
    r.pos += got;
    // Past the window, what was read is not needed again.
    if (r.pos > kWindow && r.pos - r.base > kWindow) {
      // Everything before pos goes at once, after which seeking back behind this point fails.
      // Waiting for more than a megabyte to gather keeps the cost of moving the remaining bytes
      // low.
      const sf_count_t drop = r.pos - r.base;
      r.bytes.erase(r.bytes.begin(), r.bytes.begin() + drop);
      r.base += drop;
    }
    return got;
  }
  static sf_count_t Tell(void* self) { return static_cast<Rewindable*>(self)->pos; }
};

AudioReader::AudioReader(const std::string& p, double streamWaitSeconds) : path(p) {
  struct stat st {};
  const bool standard = IsStandardStream(path);
  if ((standard ? ::fstat(STDIN_FILENO, &st) : ::stat(path.c_str(), &st)) != 0)
    throw FileError(path, "cannot open: " + SystemReason());
  if (S_ISDIR(st.st_mode)) throw FileError(path, "is a folder, not an audio file");
  // Decided by the kind of file, not the name: standard input redirected from a regular file can
  // be rewound and is not treated as a stream.
  stream = !S_ISREG(st.st_mode);
  // Opened here, not by name: the library reads standard input for a file named "-".
  // The descriptor stays ours, so it is closed exactly once on every path. A
  // FIFO without a writer would block the open, so streams open without blocking.
  fd = standard ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)
                : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (stream ? O_NONBLOCK : 0));
  if (fd < 0) throw FileError(path, "cannot open: " + SystemReason());
  try {
    if (stream) {
      pollfd pf{fd, POLLIN, 0};
      const int ms = static_cast<int>(streamWaitSeconds * 1000.0);
      // A fixed deadline keeps the total wait the same however often a signal interrupts poll.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      int ready = 0;
      for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // Held at 0 or more, because a negative timeout would make poll wait without end.
        ready = ::poll(&pf, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready >= 0 || errno != EINTR) break;
      }
      // A writer that came and went without a byte leaves only a hang-up.
      if (ready < 0 || (ready > 0 && !(pf.revents & POLLIN))) throw FileError(path, "no data");
      if (ready == 0) {
        char why[80];
        std::snprintf(why, sizeof why, "no data (nothing arrived within %g s)", streamWaitSeconds);
        throw FileError(path, why);
      }
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    // A stream is back in blocking mode by now, so decoding waits for a slow writer; in
    // non-blocking mode an empty pipe would look like a read error.
    Decode();
  } catch (...) {
    ::close(fd);
    // The destructor does not run when a constructor throws, so the descriptor is closed here. If
    // Decode has already closed it, fd is -1 and the second close has no effect.
    fd = -1;
    throw;
  }
  // A header claiming 44100 frames in a file cut to 30000 gives 44100, so the loss can be noticed.
  // When the header says nothing its -1 loses to the decoder's count.
  claimed = stream ? -1 : std::max<std::int64_t>(info.frames, HeaderFrames(fd, info));
}

// Opens the decoder on fd at its current offset and checks what it found. The constructor and
// Rewind both use it, so it must work a second time on the same descriptor.
void AudioReader::Decode() {
  info = SF_INFO{};
  if (stream && PeekPipe(fd, 4) == "fLaC") {
    // libsndfile keeps only the raw pointer, so this object has to live as long as the decoder.
    rewindable = std::make_shared<Rewindable>();
    rewindable->fd = fd;
    static SF_VIRTUAL_IO io = {Rewindable::Length, Rewindable::Seek, Rewindable::Read, nullptr,
                               Rewindable::Tell};
    file = sf_open_virtual(&io, SFM_READ, &info, rewindable.get());
  } else {
    // SF_FALSE leaves the descriptor open when the decoder is closed; Suspend and Rewind depend on
    // that.
    file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  }
  if (!file) {
    if (stream)
      throw FileError(path, std::string("cannot be read as a stream (") + sf_strerror(nullptr) +
                                "); save it to a file first");
    throw FileError(path, std::string("not a readable audio file (") + sf_strerror(nullptr) + ")");
  }
  if (info.channels < 1 || info.samplerate < 1) {
    Close();
    throw FileError(path, "has no audio channels");
  }
  if (info.channels > kMaxChannels) {
    const int n = info.channels;
    Close();
    throw FileError(path, "has " + std::to_string(n) + " channels; at most " + std::to_string(kMaxChannels) +
                              " are supported");
  }
  // A stream of unknown length says so in its own way.
  if (stream && info.frames == SF_COUNT_MAX) info.frames = 0;
  // Read once: a stream cannot give it again, and a file gives the same.
  if (!rewound) meta = ReadMetadata(file, fd, info.format);
  rewound = true;
}

AudioReader::~AudioReader() { Close(); }

// The decoder goes before the descriptor it reads from. Both are reset, so calling this again does
// nothing, while a later Read fails with "was closed".
void AudioReader::Close() {
  if (file) sf_close(file);
  file = nullptr;
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Frees the decoder but keeps the descriptor, so the same file can be read again even if its name
// has changed hands. A stream is left open because its data cannot be read twice.
void AudioReader::Suspend() {
  if (stream || !file) return;
  sf_close(file);
  file = nullptr;
}

// Does nothing while a decoder is open; it does not move a running one back to the start. After
// Suspend, the next Read comes through here and begins at frame 0.
void AudioReader::Rewind() {
  if (file) return;
  if (fd < 0) throw FileError(path, "was closed");
  if (::lseek(fd, 0, SEEK_SET) != 0) throw FileError(path, "cannot read: " + SystemReason());
  // Decode overwrites info, so the earlier values are kept for the comparison below.
  const SF_INFO before = info;
  Decode();
  if (info.channels != before.channels || info.samplerate != before.samplerate ||
      info.format != before.format)
    throw FileError(path, "changed while the run was being planned");
}

std::int64_t AudioReader::Read(double* interleaved, std::int64_t frames) {
  if (!file) Rewind();
  const sf_count_t got = sf_readf_double(file, interleaved, frames);
  // A short count alone just means the end of the audio; the error state tells a failure from it.
  if (got < frames && sf_error(file) != SF_ERR_NO_ERROR)
    throw FileError(path, std::string("read error: ") + sf_strerror(file));
  return got;
}

// ---- pending output ----

PendingFile::PendingFile(const std::string& t, bool r) : target(t), replace(r) {
  // Output for standard output is collected in a temporary file too, so the writer can seek in it
  // and nothing is sent before Commit.
  if (IsStandardStream(target)) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/.oru-stdout-XXXXXX";
    const int fd = ::mkstemp(&pattern[0]);
    if (fd < 0) throw FileError("standard output", "cannot create a temporary file: " + SystemReason());
    ::close(fd);
    tempPath = pattern;
    TempRegistry::Add(tempPath);
    return;
  }
  // Refuses early, before any processing is spent; Commit tests again because the name may appear
  // in the meantime.
  if (!replace && PathExists(target)) throw FileError(target, "already exists (use --force to replace it)");
  if (IsDirectory(target)) throw FileError(target, "is a folder");
  const std::string pattern = TemporaryPattern(target);
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const int fd = ::mkstemp(buf.data());
  if (fd < 0) throw FileError(target, "cannot create: " + SystemReason());
  tempPath = buf.data();
  TempRegistry::Add(tempPath);
  // mkstemp creates 0600; give the output the permissions a new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
}

// Runs after a failed or omitted Commit as well, so the target keeps its earlier state and the
// hidden file disappears.
PendingFile::~PendingFile() {
  if (!committed && !tempPath.empty()) {
    ::unlink(tempPath.c_str());
    TempRegistry::Remove(tempPath);
  }
}

void PendingFile::Write(const std::string& bytes) {
  try {
    WriteBytes(tempPath, bytes);
  } catch (const FileError& e) {
    // The reason, without the hidden name it was found on.
    const std::string what = e.what();
    // WriteBytes puts the temporary path and two separator characters before the reason; these are
    // cut off and the target's name takes their place. The minimum keeps substr in range for a
    // shorter message.
    throw FileError(target, what.substr(std::min(what.size(), tempPath.size() + 2)));
  }
}

void PendingFile::Commit() {
  if (IsStandardStream(target)) {
    const int fd = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError("standard output", "cannot read back: " + SystemReason());
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // A pipe may accept only part of the buffer, so the rest is offered again until all of it is
      // out.
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(STDOUT_FILENO, buf + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          const std::string why = SystemReason();
          ::close(fd);
          throw FileError("standard output", "write error: " + why);
        }
        done += w;
      }
    }
    ::close(fd);
    ::unlink(tempPath.c_str());
    committed = true;
    TempRegistry::Remove(tempPath);
    return;
  }
  // The data is synced before the file gets its final name, so that name does not appear ahead of
  // the contents.
  const int fd = ::open(tempPath.c_str(), O_RDONLY);
  if (fd < 0 || ::fsync(fd) != 0) {
    const std::string why = SystemReason();
    if (fd >= 0) ::close(fd);
    throw FileError(target, "cannot write: " + why);
  }
  ::close(fd);
  if (replace) {
    // rename swaps the file in one step: others see either the old file or the complete new one.
    if (::rename(tempPath.c_str(), target.c_str()) != 0)
      throw FileError(target, "cannot write: " + SystemReason());
  } else {
    // Refuses to replace a name that appeared meanwhile. Filesystems without
    // RENAME_NOREPLACE get the same guarantee from a hard link.
    if (::renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) throw FileError(target, "already exists (use --force to replace it)");
      if (errno != EINVAL && errno != ENOSYS) throw FileError(target, "cannot write: " + SystemReason());
      // link fails with EEXIST if the name is taken. On success the file has two names for a
      // moment, and the temporary one is removed next.
      if (::link(tempPath.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) throw FileError(target, "already exists (use --force to replace it)");
        throw FileError(target, "cannot write: " + SystemReason());
      }
      ::unlink(tempPath.c_str());
    }
  }
  // Set only once the target is in place; on each error path above, the destructor still removes
  // the temporary file.
  committed = true;
  TempRegistry::Remove(tempPath);
}

// ---- writing ----

namespace {

int BytesPerSample(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 4;
  }
}

}  // namespace

// 0 means the format does not store integers, which sends AudioWriter::Write down its unquantised
// path.
int IntegerBits(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
  }
}

bool DitherApplies(int outputFormat, int inputFormat) {
  const int out = IntegerBits(outputFormat);
  if (out == 0) return false;
  // Float and decoded lossy inputs have more resolution than any integer output.
  const int in = IntegerBits(inputFormat) ? IntegerBits(inputFormat) : 64;
  // At 16 bits or fewer dither applies even to a 16-bit input, since processing creates values
  // between the steps. At 24 bits it applies to a float input (24 < 64) but not to a 24-bit one.
  return out <= 16 || out < in;
}

// The same name gives the same seed, so the dither noise can be repeated exactly.
std::uint64_t SeedFor(const std::string& name) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

namespace {

// splitmix64: small, fast and the same everywhere.
std::uint64_t NextRandom(std::uint64_t& state) {
  // The state itself only steps by a constant; the mixing below works on a copy and produces the
  // returned value.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits fill a double's precision exactly, giving a value from 0 up to but not including
// 1.
double Uniform(std::uint64_t& state) { return static_cast<double>(NextRandom(state) >> 11) * 0x1.0p-53; }

}  // namespace

int FormatForSize(int format, std::int64_t frames, int channels, std::int64_t limit) {
  const int major = format & SF_FORMAT_TYPEMASK;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) return format;
  // The headers and metadata before the data take a few kilobytes at most.
  constexpr std::int64_t kHeaderRoom = 1 << 20;
  const std::int64_t bytes = frames * channels * BytesPerSample(format & SF_FORMAT_SUBMASK);
  // With a limit of 1,000,000,000 bytes, 200,000,000 stereo frames stay WAV at 16 bits
  // (800,000,000 bytes) but become RF64 at 24 bits (1,200,000,000). A negative, unknown count
  // becomes RF64 as well.
  if (frames >= 0 && bytes + kHeaderRoom < limit) return format;
  return SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
}

// Has to run before the first sample is written. The downgrade lets a file opened as RF64 end up
// as plain WAV when it turns out small enough.
void ConfigureOpened(SNDFILE* file, int format) {
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
    sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  // Integer formats clip rather than wrap a sample at full scale.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::AudioWriter(const std::string& target, int format, int sampleRate, int channels, bool replace,
                         const WriteSettings& settings)
    : pending(target, replace) {
  SF_INFO info{};
  // The size can change the container, so everything after this must ask info.format rather than
  // the format argument.
  info.format = FormatForSize(format, settings.expectedFrames, channels);
  info.samplerate = sampleRate;
  info.channels = channels;
  fd = ::open(pending.TempPath().c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  if (fd < 0) throw FileError(target, "cannot write: " + SystemReason());
  file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file) {
    ::close(fd);
    // The writer's destructor will not run after this throw, but pending is already complete, so
    // its own destructor removes the temporary file.
    fd = -1;
    throw FileError(target, std::string("cannot write: ") + sf_strerror(nullptr));
  }
  ConfigureOpened(file, info.format);
  const int sub = info.format & SF_FORMAT_SUBMASK;
  // A negative quality leaves the encoder's default in place.
  if (settings.quality >= 0.0 && (sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS)) {
    double q = settings.quality;
    sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &q, sizeof q);
  }
  if (settings.compression >= 0 && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
    // libsndfile takes 0..1 and maps it onto the encoder's levels 0..8.
    double level = settings.compression / 8.0;
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  bits = IntegerBits(info.format);
  dither = settings.dither && DitherApplies(info.format, settings.inputFormat);
  // Each channel has its own generator state, so the channels do not share the same noise. Write
  // also takes the channel count from the size of this vector.
  for (int c = 0; c < channels; ++c) noise.push_back(settings.ditherSeed ^ (0x632BE59BD9B4E019ull * (c + 1)));
  mask = LayoutMask(info.format, channels,
                    settings.metadata ? settings.metadata->channelMap : std::vector<int>{});
  if (settings.keepMetadata && settings.metadata) {
    // Metadata goes in ahead of the audio. What could not be kept is collected in notCarried,
    // which Commit may extend.
    notCarried = WriteMetadata(file, info.format, *settings.metadata);
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX)
      for (const SF_CUE_POINT& c : settings.metadata->cues)
        if (c.name[0] != '\0') labelled = settings.metadata->cues;
  }
}

AudioWriter::~AudioWriter() {
  if (file) sf_close(file);
  if (fd >= 0) ::close(fd);
}

void AudioWriter::Write(const double* interleaved, std::int64_t frames) {
  if (bits == 0) {
    if (sf_writef_double(file, interleaved, frames) != frames)
      throw FileError(pending.Target(), std::string("write error: ") + sf_strerror(file));
  } else {
    // Quantised at the output's LSB, then handed over left-aligned in 32 bits,
    // which libsndfile shortens without rounding again.
    const auto channels = noise.size();
    const std::size_t n = static_cast<std::size_t>(frames) * channels;
    quantised.resize(n);
    // At 16 bits the scale is 32768 and the range is -32768 to 32767. A sample of 1.0 becomes
    // 32768, is limited to 32767 and counted as clipped, while -1.0 just fits.
    const double scale = std::ldexp(1.0, bits - 1);
    const double top = scale - 1.0, bottom = -scale;
    const int shift = 32 - bits;
    for (std::size_t i = 0; i < n; ++i) {
      double v = interleaved[i] * scale;
      // NaN would pass both range tests below, and converting it to an integer is undefined. An
      // infinity is caught by those tests.
      if (std::isnan(v)) v = 0.0;
      if (dither) {
        std::uint64_t& state = noise[i % channels];
        v += Uniform(state) - Uniform(state);  // triangular, +-1 LSB
      }
      // The range is tested after rounding, so 32767.4 becomes 32767 and is not counted as
      // clipped.
      v = std::nearbyint(v);
      if (v > top || v < bottom) {
        ++clipped;
        v = v > top ? top : bottom;
      }
      // The shift is done on an unsigned value to avoid shifting a negative one. At 16 bits, -1
      // becomes 0xFFFF0000.
      quantised[i] = static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) << shift);
    }
    if (sf_writef_int(file, quantised.data(), frames) != frames)
      throw FileError(pending.Target(), std::string("write error: ") + sf_strerror(file));
  }
  // The disk starts on what is written while the rest is processed, so the
  // final sync has little left to wait for.
  constexpr std::int64_t kFlushBytes = 8 << 20;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  // Goes in steps of at least 8 MiB to avoid a system call per block. A failure here is ignored
  // because it is only a head start; PendingFile::Commit does the sync that counts.
  if (at - flushed >= kFlushBytes) {
    ::sync_file_range(fd, flushed, at - flushed, SYNC_FILE_RANGE_WRITE);
    flushed = at;
  }
}

// The order matters: closing the decoder library's handle flushes the encoder and completes the
// header, only then can labels and channel mask be patched into the file, and the rename comes
// last.
void AudioWriter::Commit() {
  const int err = sf_close(file);
  // The handle is gone even when closing failed, so it is cleared before the throw to keep the
  // destructor from closing it twice.
  file = nullptr;
  if (err != 0) throw FileError(pending.Target(), std::string("write error: ") + sf_error_number(err));
  // libsndfile writes cue points without their labels.
  if (!labelled.empty() && !AppendCueLabels(fd, labelled)) notCarried.push_back("cue labels");
  // A failed patch does not fail the commit; the audio is complete and the loss is noted in
  // notCarried.
  if (mask != 0 && !PatchChannelMask(fd, mask)) notCarried.push_back("channel map");
  // The result is checked because some filesystems report a failed write only on close.
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) throw FileError(pending.Target(), "write error: " + SystemReason());
  pending.Commit();
}

// Writes straight to the path and truncates it first, so a failure leaves a partial file there.
// WriteFileAtomically avoids that by going through a PendingFile.
void WriteBytes(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw FileError(path, "write error: " + SystemReason());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so the reason is given in words.
      const std::string why = n < 0 ? SystemReason() : "nothing written";
      ::close(fd);
      throw FileError(path, "write error: " + why);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw FileError(path, "write error: " + SystemReason());
}

void WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace) {
  PendingFile pending(path, replace);
  pending.Write(bytes);
  pending.Commit();
}

// Reads at most one byte more than the limit, so a caller can tell a file that is too large by a
// result longer than the limit.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in || IsDirectory(path))
    throw FileError(path, "cannot open: " + (errno ? SystemReason() : "not a file"));
  std::vector<std::uint8_t> bytes;
  char c;
  while (bytes.size() <= limit && in.get(c)) bytes.push_back(static_cast<std::uint8_t>(c));
  if (in.bad()) throw FileError(path, "read error");
  return bytes;
}

// ---- formats ----

int ChooseOutputFormat(int inputFormat, const std::string& container, const std::string& subtype,
                       const std::string& outputPath, int channels, int sampleRate) {
  const int inMajor = inputFormat & SF_FORMAT_TYPEMASK;
  const int inSub = inputFormat & SF_FORMAT_SUBMASK;
  const std::string ext = Extension(outputPath);
  // A container given by name wins over the output's extension; the input's container is the
  // fallback below.
  int major = container.empty() ? MajorFromName(ext) : MajorFromName(container);
  // A name like "x.mp3" would otherwise get the input's container under it.
  if (major == 0 && container.empty() && !ext.empty())
    throw FileError(outputPath, "cannot write ." + ext + " files (supported: " + SupportedExtensions() +
                                    "; or set --format)");
  if (major == 0) major = inMajor;
  // A .wav from an extensible WAV stays extensible: its header carries the channel layout.
  if (major == SF_FORMAT_WAV && inMajor == SF_FORMAT_WAVEX) major = SF_FORMAT_WAVEX;
  // More than two channels need the extensible header's channel mask to say which is which.
  if (major == SF_FORMAT_WAV && channels > 2) major = SF_FORMAT_WAVEX;
  int sub = 0;
  if (!subtype.empty()) {
    sub = SubtypeFromName(subtype, major);
  } else if (container.empty() && Extension(outputPath) == "opus") {
    // ".opus" and ".ogg" lead to the same container, so only the extension shows that Opus is
    // meant.
    sub = SF_FORMAT_OPUS;
  } else if (Writable(major | inSub, channels, sampleRate)) {
    // The input's sample format is kept where the container can hold it: 16-bit WAV to AIFF stays
    // 16-bit.
    sub = inSub;
  } else if (major == SF_FORMAT_OGG) {
    // Ogg does not hold PCM, so a WAV input saved as ".ogg" becomes Vorbis.
    sub = SF_FORMAT_VORBIS;
  } else if (major == SF_FORMAT_FLAC) {
    // FLAC stores integers only; keep as much resolution as it has.
    sub = (inSub == SF_FORMAT_VORBIS || inSub == SF_FORMAT_OPUS || inSub == SF_FORMAT_PCM_16)
              ? SF_FORMAT_PCM_16
              : SF_FORMAT_PCM_24;
  } else if (inSub == SF_FORMAT_PCM_U8 || inSub == SF_FORMAT_PCM_S8) {
    // Containers differ in the sign of 8-bit samples; signed AIFF data going to WAV becomes
    // unsigned at the same resolution.
    sub = major == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
  } else {
    // Decoded lossy audio and anything else: float loses nothing of it.
    sub = SF_FORMAT_FLOAT;
  }
  const int format = major | sub;
  // Covers a subtype asked for by name as well as the fallbacks, so an impossible combination
  // fails before an output file exists.
  if (!Writable(format, channels, sampleRate))
    throw FileError(outputPath, "cannot write " + SubtypeName(sub) + " in " + MajorName(major) + " with " +
                                    std::to_string(channels) + " channel(s) at " +
                                    std::to_string(sampleRate) + " Hz");
  return format;
}

// Takes the extension without its dot, in upper or lower case.
bool WritableExtension(const std::string& ext) { return MajorFromName(Lower(ext)) != 0; }

std::string ExtensionFor(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: return "wav";
    case SF_FORMAT_AIFF: return "aiff";
    case SF_FORMAT_FLAC: return "flac";
    case SF_FORMAT_OGG: return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "opus" : "ogg";
    // Extensible WAV and RF64 land here and use the plain WAV extension.
    default: return "wav";
  }
}

std::string ContainerName(int format) { return MajorName(format & SF_FORMAT_TYPEMASK); }

std::string DescribeFormat(int format) {
  return MajorName(format & SF_FORMAT_TYPEMASK) + " " + SubtypeName(format & SF_FORMAT_SUBMASK);
}

}  // namespace OruCli
