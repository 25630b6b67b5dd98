// Audio files through libsndfile, and output that appears only when complete:
// every output is written to a temporary file in the target folder and renamed
// over its final name on Commit, so an interrupted or failed run leaves no
// partial file and never replaces an existing one unless asked to.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace OruCli {

// A failure tied to one file; what() is "PATH: reason".
class FileError : public std::runtime_error {
public:
  FileError(const std::string& path, const std::string& reason) : std::runtime_error(path + ": " + reason) {}
};

// Inputs with more channels are refused: each channel costs a plug-in instance.
constexpr int kMaxChannels = 64;
// How long a pipe or FIFO may stay without data before it counts as empty.
constexpr double kStreamWaitSeconds = 10.0;

// One input, opened once: planning reads its format, processing its audio, from
// the same descriptor. A pipe, FIFO or device is read as a stream; it is opened
// without blocking and waited for at most streamWaitSeconds.
class AudioReader {
public:
  explicit AudioReader(const std::string& path, double streamWaitSeconds = kStreamWaitSeconds);  // throws FileError
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const SF_INFO& Info() const { return info; }
  const std::string& Path() const { return path; }
  bool IsStream() const { return stream; }
  // Frames the file's header claims, which may be more than the data holds;
  // -1 for a stream, whose header cannot be checked against its length.
  std::int64_t ClaimedFrames() const { return claimed; }
  // Reads up to frames interleaved frames; returns the number read (0 at the end).
  std::int64_t Read(double* interleaved, std::int64_t frames);
  // A file (not a stream) may let go of its decoder while it waits, keeping the
  // descriptor; Rewind decodes it again from the start. Throws FileError.
  void Suspend();
  void Rewind();
  void Close();

  struct Rewindable;  // a stream that can step back over its first bytes

private:
  void Decode();
  std::string path;
  std::shared_ptr<Rewindable> rewindable;  // FLAC from a pipe
  SF_INFO info{};
  int fd = -1;
  bool stream = false;
  std::int64_t claimed = -1;
  SNDFILE* file = nullptr;
};

// A temporary file beside the target that becomes the target on Commit; the
// destructor removes it when Commit was not reached.
class PendingFile {
public:
  // Throws FileError when the target exists and replace is false, or when the
  // temporary file cannot be created.
  PendingFile(const std::string& target, bool replace);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& TempPath() const { return tempPath; }
  const std::string& Target() const { return target; }
  // Writes bytes into the temporary file; errors name the target.
  void Write(const std::string& bytes);
  // Makes the data durable and moves it to the target; throws FileError.
  void Commit();

private:
  std::string target;
  std::string tempPath;
  bool replace;
  bool committed = false;
};

class AudioWriter {
public:
  // format is a complete libsndfile format (major | subtype).
  AudioWriter(const std::string& target, int format, int sampleRate, int channels, bool replace);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  void Write(const double* interleaved, std::int64_t frames);  // throws FileError
  void Commit();                                                // throws FileError

private:
  PendingFile pending;
  int fd = -1;
  SNDFILE* file = nullptr;
  std::int64_t flushed = 0;  // bytes handed to the disk so far
};

// Writes bytes to path as it is (for a PendingFile's temporary); throws FileError.
void WriteBytes(const std::string& path, const std::string& bytes);
// Writes bytes to path through a PendingFile.
void WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace);
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t limit);  // throws FileError

// Output format selection. container and subtype are the option texts ("" keeps
// the input's); outputPath's extension picks the container when none is given.
// Throws FileError naming outputPath when the combination cannot be written.
int ChooseOutputFormat(int inputFormat, const std::string& container, const std::string& subtype,
                       const std::string& outputPath, int channels, int sampleRate);
// The container's usual file extension ("wav", "aiff", "flac", "ogg").
std::string ExtensionFor(int format);
std::string DescribeFormat(int format);

bool PathExists(const std::string& path);
// Creates the folder and any missing parents; false when that fails.
bool MakeFolders(const std::string& path);
bool IsDirectory(const std::string& path);
// What a path refers to, however it is spelled: device and inode for an
// existing file, else the canonical folder plus the name.
std::string FileIdentity(const std::string& path);
bool SameFile(const std::string& a, const std::string& b);
// The temporary name for target: hidden, beside it, within NAME_MAX whatever
// the target's length; mkstemp fills the Xs.
std::string TemporaryPattern(const std::string& target);

}  // namespace OruCli
