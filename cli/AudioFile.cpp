#include "cli/AudioFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// ---- reading ----

AudioReader::AudioReader(const std::string& p) : path(p) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) throw FileError(path, "cannot open: " + SystemReason());
  if (S_ISDIR(st.st_mode)) throw FileError(path, "is a folder, not an audio file");
  if (::access(path.c_str(), R_OK) != 0) throw FileError(path, "cannot open: " + SystemReason());
  // Opened here, not by name: the library reads standard input for a file named "-".
  // The descriptor stays ours, so it is closed exactly once on every path.
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(path, "cannot open: " + SystemReason());
  file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (!file) {
    ::close(fd);
    throw FileError(path, std::string("not a readable audio file (") + sf_strerror(nullptr) + ")");
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    file = nullptr;
    ::close(fd);
    throw FileError(path, "has no audio channels");
  }
}

AudioReader::~AudioReader() {
  if (file) {
    sf_close(file);
    ::close(fd);
  }
}

std::int64_t AudioReader::Read(double* interleaved, std::int64_t frames) {
  const sf_count_t got = sf_readf_double(file, interleaved, frames);
  if (got < frames && sf_error(file) != SF_ERR_NO_ERROR)
    throw FileError(path, std::string("read error: ") + sf_strerror(file));
  return got;
}

// ---- pending output ----

PendingFile::PendingFile(const std::string& t, bool r) : target(t), replace(r) {
  if (!replace && PathExists(target)) throw FileError(target, "already exists (use --force to replace it)");
  if (IsDirectory(target)) throw FileError(target, "is a folder");
  std::string pattern = DirName(target) + "/." + BaseName(target) + ".partial-XXXXXX";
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
  file = sf_open(pending.TempPath().c_str(), SFM_WRITE, &info);
  if (!file) throw FileError(target, std::string("cannot write: ") + sf_strerror(nullptr));
  // Integer formats clip rather than wrap a sample at full scale.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
  if (file) sf_close(file);
}

void AudioWriter::Write(const double* interleaved, std::int64_t frames) {
  if (sf_writef_double(file, interleaved, frames) != frames)
    throw FileError(pending.Target(), std::string("write error: ") + sf_strerror(file));
}

void AudioWriter::Commit() {
  const int err = sf_close(file);
  file = nullptr;
  if (err != 0) throw FileError(pending.Target(), std::string("write error: ") + sf_error_number(err));
  pending.Commit();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) throw FileError(path, "write error");
}

void WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace) {
  PendingFile pending(path, replace);
  try {
    WriteBytes(pending.TempPath(), bytes);
  } catch (const FileError&) {
    throw FileError(path, "write error");
  }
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
