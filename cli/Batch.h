// Batch work split across processes and machines by the user's own scheduler
// (GNU parallel, a Slurm job array): input lists read from a file, a shard of
// the sorted list chosen by K/N, skipping what is already done, and a JSON
// Lines report that several workers may append to at once. Nothing here knows
// about one tool; a tool adds BatchRows to its table.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace OruCli {

struct BatchOptions {
  std::string filesFrom;  // "-": standard input
  bool null = false;      // the list is NUL-separated
  std::string shard;      // "K/N", "slurm" or empty
  bool skipExisting = false;
  std::string reportPath;
  // Set by ApplyBatch: the inputs of the whole list, before sharding, so that
  // every shard derives output names as one run over the list would.
  std::size_t listed = 0;

  // Any option that makes the inputs a list to be shared out.
  bool Active() const { return !filesFrom.empty() || !shard.empty(); }
  // A run of many files: one that fails does not stop the others.
  bool KeepGoing() const { return Active() || skipExisting || !reportPath.empty(); }
};

// Their rows, for the given --help section.
std::vector<OptionRow> BatchRows(BatchOptions& b, const std::string& section);
// The combinations that make no sense; force is the tool's --force. Throws UsageError.
void CheckBatch(const BatchOptions& b, bool force);

// Paths one a line (empty lines ignored) or NUL-separated. Throws FileError.
std::vector<std::string> ReadFileList(const std::string& path, bool null);

struct Shard {
  int index = 1;  // K, 1-based
  int count = 1;  // N
};

using Environment = std::function<std::optional<std::string>(const std::string& name)>;
// "K/N", or "slurm" read from the job array's variables. Throws UsageError.
Shard ParseShard(const std::string& text, const Environment& env);
// The inputs sorted and de-duplicated, then those whose position is K-1 modulo N.
std::vector<std::string> SelectShard(std::vector<std::string> inputs, const Shard& shard);

// Reads the list, sorts it and takes the shard into inputs; records the size
// of the whole list. Does nothing unless b.Active(). Throws UsageError, FileError.
void ApplyBatch(BatchOptions& b, std::vector<std::string>& inputs, const Environment& env);

// One JSON value per call, in the order given; keys are not checked for repeats.
class JsonObject {
public:
  JsonObject& Text(const std::string& key, const std::string& value);
  JsonObject& Number(const std::string& key, double value);  // null when not finite
  JsonObject& Integer(const std::string& key, long long value);
  JsonObject& Null(const std::string& key);
  JsonObject& Object(const std::string& key, const JsonObject& value);
  std::string Str() const { return "{" + body + "}"; }

private:
  void Key(const std::string& key);
  std::string body;
};

std::string JsonQuote(const std::string& text);

// A report file opened for appending: each line goes out in one write(2) on
// an O_APPEND descriptor, so lines from several processes never interleave.
class ReportFile {
public:
  explicit ReportFile(const std::string& path);  // throws FileError
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  // Appends line + '\n'; throws FileError on a short or failed write.
  void Append(const std::string& line);

private:
  std::string path;
  int fd = -1;
  std::mutex lock;
};

}  // namespace OruCli
