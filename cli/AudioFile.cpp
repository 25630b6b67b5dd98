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
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/TempRegistry.h"

namespace OruCli {

namespace {

std::string SystemReason() { return std::strerror(errno); }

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

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Extension(const std::string& path) {
  const std::string base = BaseName(path);
  const auto dot = base.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : Lower(base.substr(dot + 1));
}

int MajorFromName(const std::string& name) {
  if (name == "wav" || name == "wave") return SF_FORMAT_WAV;
  if (name == "aiff" || name == "aif" || name == "aifc") return SF_FORMAT_AIFF;
  if (name == "flac") return SF_FORMAT_FLAC;
  if (name == "ogg" || name == "oga" || name == "opus") return SF_FORMAT_OGG;
  return 0;
}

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
    default: return "sample format 0x" + [&] {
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
  return sf_format_check(&info) == SF_TRUE;
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

bool MakeFolders(const std::string& path) {
  if (path.empty() || IsDirectory(path)) return !path.empty();
  const auto slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(path));
}

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FileIdentity(const std::string& path) {
  struct stat st{};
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
    if (part == ".." && !existing) {
      const auto slash = resolved.find_last_of('/');
      resolved = slash == std::string::npos ? std::string() : resolved.substr(0, slash);
      continue;
    }
    const std::string next = resolved + "/" + part;
    if (existing) {
      if (char* real = ::realpath(next.c_str(), nullptr)) {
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

std::string TemporaryPattern(const std::string& target) {
  static const std::string suffix = ".partial-XXXXXX";
  std::string base = BaseName(target);
  // A long name is cut, on a character boundary, so the hidden name still fits.
  const std::size_t room = NAME_MAX - 1 - suffix.size();
  if (base.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  return DirName(target) + "/." + base + suffix;
}

// ---- reading ----

namespace {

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
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return -1;
  if (wav && std::memcmp(head, "RIFF", 4) != 0) return -1;
  if (aiff && std::memcmp(head, "FORM", 4) != 0) return -1;
  std::uint32_t blockAlign = 0;
  off_t at = 12;
  for (int chunks = 0; chunks < 64; ++chunks) {
    unsigned char c[26];
    const ssize_t got = ::pread(fd, c, sizeof c, at);
    if (got < 8) return -1;
    const std::uint32_t size = wav ? Le32(c + 4) : Be32(c + 4);
    if (wav && std::memcmp(c, "fmt ", 4) == 0 && got >= 22) blockAlign = c[20] | (c[21] << 8);
    if (wav && std::memcmp(c, "data", 4) == 0) {
      if (blockAlign == 0 || size == 0 || size == 0xFFFFFFFFu) return -1;
      return size / blockAlign;
    }
    if (aiff && std::memcmp(c, "COMM", 4) == 0 && got >= 14) return Be32(c + 10);
    at += 8 + static_cast<off_t>(size) + (size & 1);
  }
  return -1;
}

// The first bytes of a pipe, read without taking them out of it.
std::string PeekPipe(int fd, std::size_t n) {
  int scratch[2];
  if (::pipe2(scratch, O_CLOEXEC) != 0) return {};
  std::string bytes;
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
  static constexpr sf_count_t kWindow = 1 << 20;
  int fd = -1;
  std::vector<unsigned char> bytes;
  sf_count_t base = 0;  // stream offset of bytes[0]
  sf_count_t pos = 0;
  bool ended = false;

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
    const sf_count_t got = std::clamp<sf_count_t>(static_cast<sf_count_t>(r.bytes.size()) - at, 0, n);
    std::memcpy(out, r.bytes.data() + at, static_cast<std::size_t>(got));
    r.pos += got;
    // Past the window, what was read is not needed again.
    if (r.pos > kWindow && r.pos - r.base > kWindow) {
      const sf_count_t drop = r.pos - r.base;
      r.bytes.erase(r.bytes.begin(), r.bytes.begin() + drop);
      r.base += drop;
    }
    return got;
  }
  static sf_count_t Tell(void* self) { return static_cast<Rewindable*>(self)->pos; }
};

AudioReader::AudioReader(const std::string& p, double streamWaitSeconds) : path(p) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) throw FileError(path, "cannot open: " + SystemReason());
  if (S_ISDIR(st.st_mode)) throw FileError(path, "is a folder, not an audio file");
  stream = !S_ISREG(st.st_mode);
  // Opened here, not by name: the library reads standard input for a file named "-".
  // The descriptor stays ours, so it is closed exactly once on every path. A
  // FIFO without a writer would block the open, so streams open without blocking.
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (stream ? O_NONBLOCK : 0));
  if (fd < 0) throw FileError(path, "cannot open: " + SystemReason());
  try {
    if (stream) {
      pollfd pf{fd, POLLIN, 0};
      const int ms = static_cast<int>(streamWaitSeconds * 1000.0);
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      int ready = 0;
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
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
    Decode();
  } catch (...) {
    ::close(fd);
    fd = -1;
    throw;
  }
  claimed = stream ? -1 : std::max<std::int64_t>(info.frames, HeaderFrames(fd, info));
}

void AudioReader::Decode() {
  info = SF_INFO{};
  if (stream && PeekPipe(fd, 4) == "fLaC") {
    rewindable = std::make_shared<Rewindable>();
    rewindable->fd = fd;
    static SF_VIRTUAL_IO io = {Rewindable::Length, Rewindable::Seek, Rewindable::Read, nullptr, Rewindable::Tell};
    file = sf_open_virtual(&io, SFM_READ, &info, rewindable.get());
  } else {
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
}

AudioReader::~AudioReader() { Close(); }

void AudioReader::Close() {
  if (file) sf_close(file);
  file = nullptr;
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void AudioReader::Suspend() {
  if (stream || !file) return;
  sf_close(file);
  file = nullptr;
}

void AudioReader::Rewind() {
  if (file) return;
  if (fd < 0) throw FileError(path, "was closed");
  if (::lseek(fd, 0, SEEK_SET) != 0) throw FileError(path, "cannot read: " + SystemReason());
  const SF_INFO before = info;
  Decode();
  if (info.channels != before.channels || info.samplerate != before.samplerate || info.format != before.format)
    throw FileError(path, "changed while the run was being planned");
}

std::int64_t AudioReader::Read(double* interleaved, std::int64_t frames) {
  if (!file) Rewind();
  const sf_count_t got = sf_readf_double(file, interleaved, frames);
  if (got < frames && sf_error(file) != SF_ERR_NO_ERROR)
    throw FileError(path, std::string("read error: ") + sf_strerror(file));
  return got;
}

// ---- pending output ----

PendingFile::PendingFile(const std::string& t, bool r) : target(t), replace(r) {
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
    throw FileError(target, what.substr(std::min(what.size(), tempPath.size() + 2)));
  }
}

void PendingFile::Commit() {
  const int fd = ::open(tempPath.c_str(), O_RDONLY);
  if (fd < 0 || ::fsync(fd) != 0) {
    const std::string why = SystemReason();
    if (fd >= 0) ::close(fd);
    throw FileError(target, "cannot write: " + why);
  }
  ::close(fd);
  if (replace) {
    if (::rename(tempPath.c_str(), target.c_str()) != 0) throw FileError(target, "cannot write: " + SystemReason());
  } else {
    // Refuses to replace a name that appeared meanwhile. Filesystems without
    // RENAME_NOREPLACE get the same guarantee from a hard link.
    if (::renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) throw FileError(target, "already exists (use --force to replace it)");
      if (errno != EINVAL && errno != ENOSYS) throw FileError(target, "cannot write: " + SystemReason());
      if (::link(tempPath.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) throw FileError(target, "already exists (use --force to replace it)");
        throw FileError(target, "cannot write: " + SystemReason());
      }
      ::unlink(tempPath.c_str());
    }
  }
  committed = true;
  TempRegistry::Remove(tempPath);
}

// ---- writing ----

AudioWriter::AudioWriter(const std::string& target, int format, int sampleRate, int channels, bool replace)
    : pending(target, replace) {
  SF_INFO info{};
  info.format = format;
  info.samplerate = sampleRate;
  info.channels = channels;
  fd = ::open(pending.TempPath().c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  if (fd < 0) throw FileError(target, "cannot write: " + SystemReason());
  file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file) {
    ::close(fd);
    fd = -1;
    throw FileError(target, std::string("cannot write: ") + sf_strerror(nullptr));
  }
  // Integer formats clip rather than wrap a sample at full scale.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
  if (file) sf_close(file);
  if (fd >= 0) ::close(fd);
}

void AudioWriter::Write(const double* interleaved, std::int64_t frames) {
  if (sf_writef_double(file, interleaved, frames) != frames)
    throw FileError(pending.Target(), std::string("write error: ") + sf_strerror(file));
  // The disk starts on what is written while the rest is processed, so the
  // final sync has little left to wait for.
  constexpr std::int64_t kFlushBytes = 8 << 20;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at - flushed >= kFlushBytes) {
    ::sync_file_range(fd, flushed, at - flushed, SYNC_FILE_RANGE_WRITE);
    flushed = at;
  }
}

void AudioWriter::Commit() {
  const int err = sf_close(file);
  file = nullptr;
  if (err != 0) throw FileError(pending.Target(), std::string("write error: ") + sf_error_number(err));
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) throw FileError(pending.Target(), "write error: " + SystemReason());
  pending.Commit();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw FileError(path, "write error: " + SystemReason());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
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

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in || IsDirectory(path)) throw FileError(path, "cannot open: " + (errno ? SystemReason() : "not a file"));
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
  int major = container.empty() ? MajorFromName(Extension(outputPath)) : MajorFromName(container);
  if (major == 0) major = inMajor;
  // A .wav from an extensible WAV stays extensible: its header carries the channel layout.
  if (major == SF_FORMAT_WAV && inMajor == SF_FORMAT_WAVEX) major = SF_FORMAT_WAVEX;
  int sub = 0;
  if (!subtype.empty()) {
    sub = SubtypeFromName(subtype, major);
  } else if (container.empty() && Extension(outputPath) == "opus") {
    sub = SF_FORMAT_OPUS;
  } else if (Writable(major | inSub, channels, sampleRate)) {
    sub = inSub;
  } else if (major == SF_FORMAT_OGG) {
    sub = SF_FORMAT_VORBIS;
  } else if (major == SF_FORMAT_FLAC) {
    // FLAC stores integers only; keep as much resolution as it has.
    sub = (inSub == SF_FORMAT_VORBIS || inSub == SF_FORMAT_OPUS || inSub == SF_FORMAT_PCM_16) ? SF_FORMAT_PCM_16
                                                                                                : SF_FORMAT_PCM_24;
  } else if (inSub == SF_FORMAT_PCM_U8 || inSub == SF_FORMAT_PCM_S8) {
    sub = major == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
  } else {
    // Decoded lossy audio and anything else: float loses nothing of it.
    sub = SF_FORMAT_FLOAT;
  }
  const int format = major | sub;
  if (!Writable(format, channels, sampleRate))
    throw FileError(outputPath, "cannot write " + SubtypeName(sub) + " in " + MajorName(major) + " with " +
                                    std::to_string(channels) + " channel(s) at " + std::to_string(sampleRate) +
                                    " Hz");
  return format;
}

std::string ExtensionFor(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: return "wav";
    case SF_FORMAT_AIFF: return "aiff";
    case SF_FORMAT_FLAC: return "flac";
    case SF_FORMAT_OGG: return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "opus" : "ogg";
    default: return "wav";
  }
}

std::string DescribeFormat(int format) {
  return MajorName(format & SF_FORMAT_TYPEMASK) + " " + SubtypeName(format & SF_FORMAT_SUBMASK);
}

}  // namespace OruCli
