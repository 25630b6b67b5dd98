// Turning the command line into work and doing it: checking every input and
// output before anything is written, configuring one plug-in instance per
// channel as a host would, streaming each file through its instances in
// blocks, and running several files on worker threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/Analysis.h"
#include "cli/MonoExpander.h"
#include "cli/Options.h"

namespace OruCli {

// How every instance is set up: an optional saved state first, then the
// parameters given on the command line, then the bypass switch.
struct InstanceSetup {
  std::vector<std::uint8_t> state;  // empty: the plug-in's defaults
  std::array<std::optional<double>, kParamCount> params;
  bool bypass = false;
  int block = 512;
  bool doublePrecision = true;
};

void ConfigureInstance(MonoExpander& instance, const InstanceSetup& setup, double sampleRate);

// The state an instance ends up in with this setup, read back from the plug-in.
ExpanderState EffectiveState(ExpanderFactory& factory, const InstanceSetup& setup);

struct FileTask {
  std::string input;
  std::string output;
  std::string plot;  // empty: none
  int format = 0;    // libsndfile output format
  std::int64_t frames = 0;
};

struct FileReport {
  FileTask task;
  bool done = false;
  std::string error;        // one line naming the file, when not done
  bool moduleFault = false; // the error came from the plug-in
  double audioSeconds = 0.0;
  double wallSeconds = 0.0;
  int channels = 0;
  int sampleRate = 0;
  GainStats stats;
};

// Checks inputs and outputs and returns the work; throws FileError or UsageError.
// Creates nothing: an output folder that does not exist yet is only named.
std::vector<FileTask> PlanTasks(const Options& options);

// Processes one file; never throws (failures land in the report).
FileReport ProcessFile(const FileTask& task, const InstanceSetup& setup, const ExpanderState& effective,
                       bool replace, ExpanderFactory& factory, std::atomic<std::int64_t>& framesDone);

// Runs every task on up to jobs threads. After a failure no further file is
// started. tick is called on the calling thread about ten times a second.
std::vector<FileReport> ProcessAll(const std::vector<FileTask>& tasks, const InstanceSetup& setup,
                                   const ExpanderState& effective, bool replace, ExpanderFactory& factory,
                                   int jobs, const std::function<void(std::int64_t done, std::int64_t total)>& tick);

std::string SummaryLine(const FileReport& report);

}  // namespace OruCli
