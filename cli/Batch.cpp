/*
 * Turns the batch options into the final list of inputs for one worker, and writes that worker's
 * results as JSON lines. The rows from BatchRows fill a BatchOptions while the command line is
 * parsed, CheckBatch then rejects contradictory combinations, and ApplyBatch parses the shard,
 * appends the listed paths and replaces the inputs with the worker's share. Workers don't talk to
 * each other: each computes its share from the same list, so they must all be given the same
 * inputs and the same N. JsonObject builds one line of text, which ReportFile appends to a file
 * that other processes may also have open.
 */
#include "cli/Batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/AudioFile.h"

namespace OruCli {

// The rows hold references into b, so b must stay alive and in place until parsing is done.
std::vector<OptionRow> BatchRows(BatchOptions& b, const std::string& section) {
  return {
      Text("files-from", 0, "FILE", section,
           "read inputs from FILE ('-': standard input), one a line\n(default: none)", b.filesFrom),
      Switch("null", 0, section, "the --files-from list is NUL-separated (find -print0)", b.null),
      {"shard", 0, "K/N|slurm", section,
       "only the inputs K-1 modulo N of the sorted list;\n"
       "slurm: from the job array's SLURM_ARRAY_TASK_* variables\n(default: every input)",
       [&b](const std::string& v) {
         // A K/N text is parsed here only to report a mistake during option parsing; the result is
         // dropped and ApplyBatch parses the text again. The null environment is enough because
         // K/N reads no variables, and slurm is left for ApplyBatch, which has one.
         if (v != "slurm") ParseShard(v, nullptr);
         b.shard = v;
       }},
      Switch("skip-existing", 0, section, "leave out inputs whose output already exists", b.skipExisting),
      Text("report", 0, "FILE", section, "append one JSON line per input to FILE (default: none)",
           b.reportPath),
  };
}

// Looks at pairs of options, so it gives the right answer only after the whole command line has
// been parsed.
void CheckBatch(const BatchOptions& b, bool force) {
  if (b.skipExisting && force) throw UsageError("--skip-existing and --force exclude each other");
  if (b.null && b.filesFrom.empty()) throw UsageError("--null needs --files-from");
}

std::vector<std::string> ReadFileList(const std::string& path, bool null) {
  const bool standardInput = path == "-";
  const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Descriptor 0 is valid, so only a negative one means failure.
  if (fd < 0) throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal that arrives before any data is read is not an error; the read is simply
      // repeated.
      if (errno == EINTR) continue;
      // close may overwrite errno, so the cause is kept first.
      const int err = errno;
      if (!standardInput) ::close(fd);
      throw FileError(path, std::string("read error: ") + std::strerror(err));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  if (!standardInput) ::close(fd);
  const char separator = null ? '\0' : '\n';
  std::vector<std::string> paths;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(separator, at);
    if (end == std::string::npos) end = text.size();
    // Two separators in a row give end == at and add nothing. The last path counts even without a
    // separator after it: "a\n\nb" yields a and b.
    if (end > at) paths.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return paths;
}

namespace {

// Accepts digits alone, so a sign, a space or an empty text gives no value. Nine digits reach at
// most 999999999, which fits a 32-bit int, so stoi cannot throw.
std::optional<int> WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoi(text);
}

// Maps a task's ID to a 1-based shard. With --array=0-30:10, task 20 has offset 20 - 0 = 20 and a
// count of 4, so it becomes shard 20 / 10 + 1 = 3 of 4.
Shard FromSlurm(const Environment& env) {
  auto need = [&](const char* name) {
    // An empty function counts as an environment with nothing set, because calling it would throw.
    const std::optional<std::string> v = env ? env(name) : std::nullopt;
    if (!v)
      throw UsageError(std::string("--shard slurm: ") + name + " is not set (not inside a Slurm job array?)");
    const std::optional<int> n = WholeNumber(*v);
    if (!n) throw UsageError(std::string("--shard slurm: ") + name + "='" + *v + "' is not a whole number");
    return *n;
  };
  const int id = need("SLURM_ARRAY_TASK_ID"), count = need("SLURM_ARRAY_TASK_COUNT"),
            min = need("SLURM_ARRAY_TASK_MIN");
  // --array=0-30:10 numbers its tasks 0, 10, 20, 30.
  int step = 1;
  // The step is optional and defaults to 1. Raising 0 to 1 keeps the remainder and division below
  // from dividing by zero.
  if (env && env("SLURM_ARRAY_TASK_STEP")) step = std::max(1, need("SLURM_ARRAY_TASK_STEP"));
  const int offset = id - min;
  if (count < 1 || offset < 0 || offset % step != 0 || offset / step >= count)
    throw UsageError("--shard slurm: task " + std::to_string(id) + " does not fit an array of " +
                     std::to_string(count) + " from " + std::to_string(min));
  return {offset / step + 1, count};
}

}  // namespace

// Returns a shard with 1 <= index <= count, which SelectShard relies on. env is consulted only for
// "slurm".
Shard ParseShard(const std::string& text, const Environment& env) {
  if (text == "slurm") return FromSlurm(env);
  const auto slash = text.find('/');
  const std::optional<int> k = slash == std::string::npos ? std::nullopt : WholeNumber(text.substr(0, slash));
  const std::optional<int> n =
      slash == std::string::npos ? std::nullopt : WholeNumber(text.substr(slash + 1));
  // A missing slash leaves both numbers empty, so it ends here too, as do "/4", "2/" and "1/2/3".
  if (!k || !n) throw UsageError("--shard: '" + text + "' must be K/N or slurm");
  if (*n < 1 || *k < 1 || *k > *n) throw UsageError("--shard: '" + text + "' needs 1 <= K <= N");
  return {*k, *n};
}

// Sorting and removing duplicates come before the selection, so that workers given the same paths
// in another order still agree on every position and no path lands in two shards. Of five distinct
// inputs, shard 2/3 takes positions 1 and 4. A shard past the end of a short list comes out empty.
std::vector<std::string> SelectShard(std::vector<std::string> inputs, const Shard& shard) {
  std::sort(inputs.begin(), inputs.end());
  inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
  std::vector<std::string> mine;
  // An index below 1 would wrap to a huge unsigned start, and a count of 0 would never advance.
  for (std::size_t i = static_cast<std::size_t>(shard.index - 1); i < inputs.size();
       i += static_cast<std::size_t>(shard.count))
    mine.push_back(inputs[i]);
  return mine;
}

void ApplyBatch(BatchOptions& b, std::vector<std::string>& inputs, const Environment& env) {
  if (!b.Active()) return;
  // Parsed before the list is read, so a bad shard is reported without consuming standard input.
  const Shard shard = b.shard.empty() ? Shard{} : ParseShard(b.shard, env);
  if (!b.filesFrom.empty()) {
    const std::vector<std::string> listed = ReadFileList(b.filesFrom, b.null);
    // Paths given as operands stay and are shared out together with the listed ones.
    inputs.insert(inputs.end(), listed.begin(), listed.end());
  }
  // The default shard 1/1 selects everything, so this counts the distinct inputs. It must come
  // before the next line, which cuts inputs down to the share.
  b.listed = SelectShard(inputs, Shard{}).size();
  inputs = SelectShard(std::move(inputs), shard);
}

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test as
    // control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      // Bytes of other encodings pass as they are; paths need not be UTF-8.
      out += c;
    }
  }
  return out + "\"";
}

void JsonObject::Key(const std::string& key) {
  // An empty body means this is the first member, which takes no comma.
  if (!body.empty()) body += ',';
  body += JsonQuote(key) + ':';
}

JsonObject& JsonObject::Text(const std::string& key, const std::string& value) {
  Key(key);
  body += JsonQuote(value);
  return *this;
}

JsonObject& JsonObject::Number(const std::string& key, double value) {
  // JSON has no infinity or NaN. This returns before Key is called, because Null writes the key
  // itself.
  if (!std::isfinite(value)) return Null(key);
  Key(key);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", value);
  body += buf;
  return *this;
}

JsonObject& JsonObject::Integer(const std::string& key, long long value) {
  Key(key);
  body += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Null(const std::string& key) {
  Key(key);
  body += "null";
  return *this;
}

JsonObject& JsonObject::Object(const std::string& key, const JsonObject& value) {
  Key(key);
  // The nested object is copied as text, so members added to value afterwards do not appear here.
  body += value.Str();
  return *this;
}

ReportFile::ReportFile(const std::string& p) : path(p) {
  // O_APPEND keeps the lines already in the file and adds after them.
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) throw FileError(path, std::string("cannot open for appending: ") + std::strerror(errno));
}

ReportFile::~ReportFile() {
  if (fd >= 0) ::close(fd);
}

void ReportFile::Append(const std::string& line) {
  const std::string whole = line + '\n';
  // Serialises the threads of this process that share the object.
  std::lock_guard<std::mutex> guard(lock);
  // One write: O_APPEND places it whole at the end, even with other writers.
  // Regular files do not take short writes except when the disk is full.
  ssize_t n;
  // An interrupted write that returns -1 has written nothing, so repeating it cannot duplicate the
  // line.
  do n = ::write(fd, whole.data(), whole.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) throw FileError(path, std::string("write error: ") + std::strerror(errno));
  if (static_cast<std::size_t>(n) != whole.size())
    throw FileError(path, "write error: the line was cut short");
}

}  // namespace OruCli
