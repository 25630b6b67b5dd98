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

#include "cli/Metadata.h"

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
  explicit AudioReader(const std::string& path,
                       double streamWaitSeconds = kStreamWaitSeconds);  // throws FileError
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const SF_INFO& Info() const { return info; }
  // What the input says about itself besides its samples, as first opened.
  const Metadata& Meta() const { return meta; }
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
  Metadata meta;
  int fd = -1;
  bool stream = false;
  bool rewound = false;  // decoded before: the metadata is read
  std::int64_t claimed = -1;
  SNDFILE* file = nullptr;
};

// The name that stands for standard input or output.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }

// A temporary file beside the target that becomes the target on Commit; the
// destructor removes it when Commit was not reached. For "-" the temporary
// file is in $TMPDIR and Commit copies it to standard output: every format's
// header is then complete, as libsndfile cannot write most of them to a pipe.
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

// Plain WAV counts its sizes in 32 bits; an output that may pass this is written
// as RF64, which libsndfile writes back as plain WAV on close when it stayed below.
constexpr std::int64_t kWavLimit = std::int64_t{0xFFFFFFFF};

// The format to open for an output of about frames frames (-1: unknown, as from
// a stream): a WAV that could pass limit bytes becomes RF64. Other formats pass.
int FormatForSize(int format, std::int64_t frames, int channels, std::int64_t limit = kWavLimit);
// What an opened output needs besides its format (RF64's downgrade when small).
void ConfigureOpened(SNDFILE* file, int format);

// What an output takes besides its format.
struct WriteSettings {
  std::int64_t expectedFrames = -1;  // -1: unknown
  bool keepMetadata = true;
  const Metadata* metadata = nullptr;  // the input's; null: none
  // Integer samples of 16 bits or fewer, or fewer than the input's, get TPDF
  // dither at their LSB unless this is off; otherwise they are rounded.
  bool dither = true;
  int inputFormat = 0;
  std::uint64_t ditherSeed = 0;  // the same seed gives the same file
  double quality = -1.0;         // Vorbis and Opus VBR quality 0..1; -1: the encoder's default
  int compression = -1;          // FLAC level 0..8; -1: the encoder's default
};

// Bits of an integer sample format; 0 for float and compressed formats.
int IntegerBits(int format);
// Whether an output of outputFormat from inputFormat is dithered by default.
bool DitherApplies(int outputFormat, int inputFormat);
// A seed that depends only on what names the file, never on the run.
std::uint64_t SeedFor(const std::string& name);

class AudioWriter {
public:
  // format is a complete libsndfile format (major | subtype).
  AudioWriter(const std::string& target, int format, int sampleRate, int channels, bool replace,
              const WriteSettings& settings = {});
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  void Write(const double* interleaved, std::int64_t frames);  // throws FileError
  void Commit();                                               // throws FileError
  // The input's metadata the output could not take (see WriteMetadata).
  const std::vector<std::string>& NotCarried() const { return notCarried; }
  // Samples beyond an integer format's full scale, written at full scale.
  std::int64_t Clipped() const { return clipped; }

private:
  PendingFile pending;
  std::vector<SF_CUE_POINT> labelled;  // cue labels to add once libsndfile is done
  std::vector<std::string> notCarried;
  std::uint32_t mask = 0;  // the channel mask to set once libsndfile is done
  // Integer outputs are quantised here: rounding or dither, and counted clipping.
  int bits = 0;  // 0: libsndfile converts
  bool dither = false;
  std::vector<std::uint64_t> noise;  // one generator per channel
  std::vector<int> quantised;
  std::int64_t clipped = 0;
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
// Whether an output name ending in .ext picks a container the tool writes.
bool WritableExtension(const std::string& ext);
// The container's usual file extension ("wav", "aiff", "flac", "ogg").
std::string ExtensionFor(int format);
std::string DescribeFormat(int format);
// The container alone: "WAV", "FLAC".
std::string ContainerName(int format);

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
