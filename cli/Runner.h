// Turning the command line into work and doing it: checking every input and
// output before anything is written, configuring one plug-in instance per
// channel as a host would, streaming each file through its instances in
// blocks, and running several files on worker threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Analysis.h"
#include "cli/AudioFile.h"
#include "cli/MonoExpander.h"
#include "cli/Options.h"

namespace OruCli {

// How every instance is set up: an optional saved state first, then the
// parameters given on the command line, then the bypass switch.
struct InstanceSetup {
  std::vector<std::uint8_t> state;   // empty: the plug-in's defaults
  std::vector<ParamSetting> params;  // applied in this order
  bool bypass = false;
  int block = 512;
  bool doublePrecision = true;
  // A two-channel file through one stereo instance; else one mono instance per channel.
  bool stereoInstances = false;
  // --auto-threshold: the margin in dB above each file's noise floor, and
  // the parameter it sets (its ID and range).
  std::optional<double> autoMargin;
  ModuleParameter threshold;
};

// Arranged for channels (and a key of keyChannels, 0: none), prepared, set.
void ConfigureInstance(MonoExpander& instance, const InstanceSetup& setup, double sampleRate,
                       int channels = 1, int keyChannels = 0);

// The state an instance ends up in with this setup, read back from the plug-in.
ExpanderState EffectiveState(ExpanderFactory& factory, const InstanceSetup& setup);

class AudioReader;

struct FileTask {
  std::string input;
  // The input as planning opened it; processing reads the same descriptor.
  // Empty: processing opens input itself.
  std::shared_ptr<AudioReader> reader;
  std::string output;
  std::string plot;  // empty: none
  // --sidechain: the key's file, opened in planning like the input.
  std::string key;
  std::shared_ptr<AudioReader> keyReader;
  int format = 0;       // libsndfile output format
  WriteSettings write;  // from the options; the input's length and metadata are added when it runs
  std::int64_t frames = 0;
  bool skip = false;  // --skip-existing: the output is already there
  // Planning failed for this input alone (it could not be opened, or with
  // batch options its output exists): the one line naming it. The task is
  // not run; the others still are.
  std::string failure;
};

struct FileReport {
  FileTask task;
  bool done = false;
  bool skipped = false;
  std::string error;         // one line naming the file, when not done
  bool moduleFault = false;  // the error came from the plug-in
  std::int64_t frames = 0;   // read and processed
  double audioSeconds = 0.0;
  double wallSeconds = 0.0;
  int channels = 0;
  int sampleRate = 0;
  LevelStats stats;
  std::vector<std::string> warnings;  // one line each, naming the file
  // --auto-threshold: the input's noise floor (dBFS) and the threshold set from it.
  std::optional<double> noiseFloorDb, thresholdDb;
  int latency = 0;  // samples the plug-in reported, taken out of the output
};

// Memory the files of a run may book together: files wait for memory rather
// than exceed it (one file alone always runs). The run as a whole stays within
// 1 GiB: the rest is kept for the program, its libraries, the loaded module
// and the threads' stacks, which FileMemory does not count.
constexpr std::int64_t kProcessReserve = std::int64_t{96} << 20;
constexpr std::int64_t kMemoryCeiling = (std::int64_t{1} << 30) - kProcessReserve;
// Bytes one file holds while it runs (instances, their blocks, the tool's buffers).
std::int64_t FileMemory(int channels, int block);
// Frames read and written at once: a whole number of blocks.
std::int64_t ChunkFrames(int block, int channels);

// Whether the outputs go into a folder: the whole list (not only a shard of
// it) has several inputs, the output is a folder already, or its name ends in '/'.
bool IntoFolder(const Options& options);

// Checks inputs and outputs and returns the work; throws FileError or UsageError
// (a key that does not fit an input is a UsageError: wrong rate, channels
// neither 1 nor the input's, or shorter).
// An input that cannot be opened becomes a task that only reports why; with
// batch options so does one whose output exists, and with --skip-existing one
// whose output exists a task to skip. Creates nothing: an output folder that
// does not exist yet is only named.
std::vector<FileTask> PlanTasks(const Options& options);

// The report of a task that is not run (skipped, or failed in planning).
FileReport NotRun(const FileTask& task);

// Processes one file; never throws (failures land in the report). Its channels
// run on up to channelThreads threads.
FileReport ProcessFile(const FileTask& task, const InstanceSetup& setup, const ExpanderState& effective,
                       bool replace, ExpanderFactory& factory, std::atomic<std::int64_t>& framesDone,
                       int channelThreads = 1);

// What a batch run wants from ProcessAll beyond the files.
struct BatchHooks {
  bool keepGoing = false;  // a failed file does not stop the others
  // Called on a worker thread as each file ends; must not throw.
  std::function<void(const FileReport&)> finished;
};

// Runs every task on up to jobs threads, fewer when their memory would pass
// memoryCeiling. A failed file does not stop the others; after a plug-in fault
// no further file is started unless hooks.keepGoing. tick is called on the
// calling thread about ten times a second.
std::vector<FileReport> ProcessAll(const std::vector<FileTask>& tasks, const InstanceSetup& setup,
                                   const ExpanderState& effective, bool replace, ExpanderFactory& factory,
                                   int jobs,
                                   const std::function<void(std::int64_t done, std::int64_t total)>& tick,
                                   std::int64_t memoryCeiling = kMemoryCeiling, const BatchHooks& hooks = {});

std::string SummaryLine(const FileReport& report);
// "voice.wav: noise floor -61.2 dBFS, threshold -55.2 dB" for --auto-threshold.
std::string ThresholdLine(const FileReport& report);
// "1,234".
std::string Thousands(std::int64_t n);
std::string SkippedLine(const FileReport& report);

// One JSON Lines record of a file for --report: what the summary line says,
// in fields, with the parameters used and the tool that wrote it.
std::string ReportLine(const FileReport& report, const JsonObject& parameters, const std::string& tool,
                       const std::string& version);

}  // namespace OruCli
