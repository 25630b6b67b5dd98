// Test fixtures for the command-line tool: a scratch folder that is removed
// afterwards, and reading and writing audio files with libsndfile directly.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Gives tests a temporary folder, audio files in and out as per-channel doubles, and a way to run
// a program and collect its output. Audio written by WriteAudio comes back from ReadAudio in the
// same layout, rounded as the file's format demands. RunProgram captures both streams in its own
// ScratchDir, so listings of a test's folder stay unaffected.
extern char** environ;

namespace OruTest {

class ScratchDir {
public:
  ScratchDir() {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // creates.
    char pattern[] = "/tmp/oru-cli-test-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~ScratchDir() { Remove(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  // Names in the folder, hidden ones included, sorted.
  std::vector<std::string> List(const std::string& sub = "") const {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, not an error.
    if (DIR* d = ::opendir((sub.empty() ? path : path + "/" + sub).c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string path;

private:
  static void Remove(const std::string& p) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link is unlinked itself and its target is left
    // alone. Contents go before the folder because rmdir needs it empty.
    if (::lstat(p.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      if (DIR* d = ::opendir(p.c_str())) {
        while (dirent* e = ::readdir(d)) {
          const std::string n = e->d_name;
          if (n != "." && n != "..") Remove(p + "/" + n);
        }
        ::closedir(d);
      }
      ::rmdir(p.c_str());
    } else {
      ::unlink(p.c_str());
    }
  }
};

// Samples are addressed as channels[channel][frame], and `format` combines libsndfile's container
// and subtype flags.
struct Audio {
  int sampleRate = 0;
  int format = 0;
  std::vector<std::vector<double>> channels;
};

inline void WriteAudio(const std::string& path, const Audio& a) {
  SF_INFO info{};
  info.samplerate = a.sampleRate;
  info.channels = static_cast<int>(a.channels.size());
  info.format = a.format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  // The first channel sets the length, so the others must be at least as long. Samples are
  // interleaved: in stereo, frame 3 of channel 1 lands at index 7.
  const std::size_t n = a.channels.empty() ? 0 : a.channels[0].size();
  std::vector<double> inter(n * a.channels.size());
  for (std::size_t c = 0; c < a.channels.size(); ++c)
    for (std::size_t k = 0; k < n; ++k) inter[k * a.channels.size() + c] = a.channels[c][k];
  // Makes values beyond full scale clip instead of wrapping round when they are converted to
  // integers.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_writef_double(f, inter.data(), static_cast<sf_count_t>(n));
  sf_close(f);
}

inline Audio ReadAudio(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  std::vector<double> inter(static_cast<std::size_t>(info.frames * info.channels));
  // The header may promise more frames than can be read, so the channels are sized by `got`.
  const sf_count_t got = sf_readf_double(f, inter.data(), info.frames);
  sf_close(f);
  Audio a;
  a.sampleRate = info.samplerate;
  a.format = info.format;
  a.channels.assign(static_cast<std::size_t>(info.channels),
                    std::vector<double>(static_cast<std::size_t>(got)));
  for (std::size_t c = 0; c < a.channels.size(); ++c)
    for (std::size_t k = 0; k < static_cast<std::size_t>(got); ++k)
      a.channels[c][k] = inter[k * a.channels.size() + c];
  return a;
}

// What a program run said, and its exit code.
struct Result {
  // Stays -1 if the program could not be started.
  int code = -1;
  std::string out, err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program with stdout and stderr captured in files outside dir.
inline Result RunProgram(std::vector<std::string> all) {
  // Shared by all calls and overwritten by each, so runs must not overlap.
  static ScratchDir logs;
  const std::string outPath = logs / "stdout", errPath = logs / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  // The pointers refer into `all`, which therefore has to stay unchanged until the spawn; the null
  // marks the end.
  argv.push_back(nullptr);
  pid_t pid = 0;
  Result r;
  // There is no PATH search, so the first element must be a path to the program.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Follows the shell's convention for signals: a program killed by signal 9 reports 137.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  return r;
}

// Quantised values as the file format stores them (for the reference side).
inline std::vector<double> Quantise(const std::vector<double>& v, double steps) {
  std::vector<double> out(v.size());
  // With 32768 steps, 0.1 becomes 3276.8, rounds to 3277 and returns as about 0.100006.
  for (std::size_t k = 0; k < v.size(); ++k) out[k] = std::nearbyint(v[k] * steps) / steps;
  return out;
}

}  // namespace OruTest
