// oru-expand and oru-gate: apply the OruExpander or the OruGate plug-in to
// audio files by loading the built VST3 module, exactly as a host would. One
// source for both; ORU_GATE_TOOL builds the second.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>

#include "cli/AudioFile.h"
#include "cli/HostExpander.h"
#include "cli/Options.h"
#include "cli/Plot.h"
#include "cli/Runner.h"
#include "cli/Signals.h"
#include "cli/TempRegistry.h"

#ifndef ORU_VERSION
#define ORU_VERSION "unknown"
#endif

namespace OruCli {
namespace {

const ToolSpec& Tool() {
#ifdef ORU_GATE_TOOL
  return GateTool();
#else
  return ExpanderTool();
#endif
}

std::string Prefix() { return Tool().name + ": "; }

// File names come from users and may hold newlines or terminal escapes; what
// the tool prints stays one plain line each.
std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

// What the tool says: standard output, unless the audio goes there.
std::ostream* said = &std::cout;
std::ostream& Say() { return *said; }

int Fail(const std::string& message, int code) {
  std::cerr << Prefix() << Printable(message) << '\n';
  return code;
}

class ProgressBar {
public:
  explicit ProgressBar(bool wanted) : enabled(wanted && ::isatty(STDERR_FILENO)) {}
  ~ProgressBar() { Clear(); }
  void Show(std::int64_t done, std::int64_t total) {
    // Short runs finish before a bar would help.
    if (!enabled || total <= 0 || ++ticks < 5) return;
    const double f = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    const int width = 40, filled = static_cast<int>(f * width);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, '-');
    std::fprintf(stderr, "\r[%s] %3.0f%%", bar.c_str(), f * 100.0);
    std::fflush(stderr);
    shown = true;
  }
  void Clear() {
    if (shown) std::fputs("\r\033[K", stderr);
    shown = false;
  }

private:
  bool enabled;
  bool shown = false;
  int ticks = 0;
};

InstanceSetup SetupFrom(const Options& o, const ParameterList& params) {
  InstanceSetup setup;
  setup.params = o.params;
  setup.bypass = o.bypass;
  setup.block = o.block;
  setup.doublePrecision = o.doublePrecision;
  setup.stereoInstances = Tool().stereoInstances;
  if (o.autoThreshold) {
    setup.autoMargin = o.autoThreshold;
    setup.threshold = *FindParameter(params, "Threshold");  // the options checked it is there
  }
  if (!o.statePath.empty()) {
    const bool tagged = !Tool().stateMagic.empty();
    // A tagged state holds a record per parameter; a few kilobytes is plenty.
    const std::size_t largest = tagged ? 64 * 1024 : kStateBytes;
    setup.state = ReadWholeFile(o.statePath, largest);
    ExpanderState check;
    if (tagged) {
      if (!DecodeState(setup.state, check) || !check.tagged)
        throw FileError(o.statePath, "not an " + Tool().moduleName + " state (a whole \"" +
                                         Tool().stateMagic + "\" record, version 1)");
    } else if (!DecodeState(setup.state, check) || check.tagged) {
      throw FileError(o.statePath, "not a plug-in state (expected " + std::to_string(kStateBytes) + " bytes" +
                                       (setup.state.size() > kStateBytes
                                            ? ", file is longer)"
                                            : ", got " + std::to_string(setup.state.size()) + ")"));
    }
    const std::string clamped = OutOfRange(check, params);
    if (!clamped.empty())
      std::cerr << Prefix() << "warning: " << Printable(o.statePath + ": out of range, clamped: " + clamped)
                << '\n';
  }
  return setup;
}

// The demo is an ordinary run on a generated file with gate-like settings;
// what the command line sets wins.
void PrepareDemo(Options& o, const ParameterList& params) {
  if (!MakeFolders(o.demoDir))
    throw FileError(o.demoDir, std::string("cannot create folder: ") + std::strerror(errno));
  const std::string name = Tool().drumDemo ? "drums" : "speech";
  o.inputs = {o.demoDir + "/" + name + ".wav"};
  o.output = o.demoDir + "/" + name + "-gated.wav";
  o.plotPath = o.demoDir + "/" + name + "-gated.svg";
  for (const auto& s : Tool().demoSettings)
    if (const ModuleParameter* p = FindParameter(params, s.first))
      if (!o.Param(p->id) && !(o.autoThreshold && s.first == "Threshold")) o.SetParam(p->id, s.second);
  o.force = true;  // the demo's own files are rewritten on every run
}

void WriteDemoInput(const std::string& path, bool quiet) {
  if (Tool().drumDemo) {
    DrumLikeShape shape;
    const std::vector<double> signal = DrumLike(shape);
    WriteSettings settings;
    settings.expectedFrames = static_cast<std::int64_t>(signal.size()) / shape.channels;
    AudioWriter writer(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, static_cast<int>(shape.sampleRate),
                       shape.channels, true, settings);
    writer.Write(signal.data(), settings.expectedFrames);
    writer.Commit();
    if (!quiet)
      Say() << "demo: wrote " << Printable(path)
            << " (stereo drum hits over bleed at -36 dBFS and a -66 dBFS noise floor)\n";
    return;
  }
  SpeechLikeShape shape;
  const std::vector<double> signal = SpeechLike(shape);
  WriteSettings settings;
  settings.expectedFrames = static_cast<std::int64_t>(signal.size());
  AudioWriter writer(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, static_cast<int>(shape.sampleRate), 1, true,
                     settings);
  writer.Write(signal.data(), static_cast<std::int64_t>(signal.size()));
  writer.Commit();
  if (!quiet)
    Say() << "demo: wrote " << Printable(path) << " (speech-like bursts over a -60 dBFS noise floor)\n";
}

// Everything a run does, checked before any output is written.
struct RunPlan {
  Options options;
  InstanceSetup setup;
  std::vector<FileTask> tasks;
  ExpanderState effective;             // as the plug-in reports it back
  std::shared_ptr<ReportFile> report;  // --report, open for appending
  JsonObject parameters;               // the values used, by title, for the report
  ParameterList params;                // the module's, for a file's own threshold
};

// Every parameter a host may set, as the instances end up with it.
JsonObject ParametersUsed(const ParameterList& params, const ExpanderState& effective) {
  JsonObject values;
  for (const ModuleParameter& p : params) {
    if (p.readOnly || p.programChange) continue;
    if (p.bypass)
      values.Number(p.title, effective.bypassed ? 1.0 : 0.0);
    else if (const std::optional<double> v = effective.Value(p.id))
      values.Number(p.title, *v);
  }
  return values;
}

RunPlan Plan(Options o, ExpanderFactory& factory, const ParameterList& params) {
  RunPlan plan;
  const bool demo = !o.demoDir.empty();
  if (demo) PrepareDemo(o, params);
  plan.setup = SetupFrom(o, params);
  if (demo) WriteDemoInput(o.inputs.front(), o.quiet);
  plan.tasks = PlanTasks(o);
  if (!o.saveStatePath.empty()) {
    if (!o.force && PathExists(o.saveStatePath))
      throw FileError(o.saveStatePath, "already exists (use --force to replace it)");
    for (const FileTask& t : plan.tasks) {
      if (SameFile(o.saveStatePath, t.input))
        throw FileError(o.saveStatePath, "would replace the input " + t.input);
      if (SameFile(o.saveStatePath, t.output) || (!t.plot.empty() && SameFile(o.saveStatePath, t.plot)))
        throw FileError(o.saveStatePath, "would replace the output of " + t.input);
    }
    if (plan.tasks.empty() && !o.plotPath.empty() && SameFile(o.saveStatePath, o.plotPath))
      throw FileError(o.saveStatePath, "would replace the plot");
  }
  try {
    plan.effective = EffectiveState(factory, plan.setup);
  } catch (const ModuleError& e) {
    throw ModuleError(factory.Description() + ": " + e.what());
  }
  plan.parameters = ParametersUsed(params, plan.effective);
  plan.params = params;
  if (!o.batch.reportPath.empty()) {
    // The report is appended to, so a slip of the keyboard must not reach audio.
    for (const FileTask& t : plan.tasks) {
      if (SameFile(o.batch.reportPath, t.input))
        throw FileError(o.batch.reportPath, "would append to the input " + t.input);
      if (SameFile(o.batch.reportPath, t.output) || (!t.plot.empty() && SameFile(o.batch.reportPath, t.plot)))
        throw FileError(o.batch.reportPath, "would be the output of " + t.input);
    }
    plan.report = std::make_shared<ReportFile>(o.batch.reportPath);
  }
  plan.options = std::move(o);
  return plan;
}

struct RunResult {
  std::vector<FileReport> reports;
  bool madeFolder = false;  // the output folder was made by this run
  std::string reportError;  // the first failure writing the report
};

RunResult RunFiles(const RunPlan& plan, ExpanderFactory& factory) {
  const Options& o = plan.options;
  RunResult result;
  if (plan.tasks.empty()) return result;
  if (IntoFolder(o) && !IsDirectory(o.output)) {
    // Workers on other shards make the same folder at the same time.
    if (!MakeFolders(o.output))
      throw FileError(o.output, std::string("cannot create folder: ") + std::strerror(errno));
    // A folder shared with other workers stays, whatever happens here.
    if (!o.batch.Active()) {
      result.madeFolder = true;
      // An interrupt before anything was written takes the folder away again.
      TempRegistry::SetMadeFolder(o.output);
    }
  }
  // --keep-folders: the folders below it.
  for (const FileTask& t : plan.tasks) {
    const auto slash = t.output.find_last_of('/');
    if (t.failure.empty() && !t.skip && slash != std::string::npos && slash > 0 &&
        !MakeFolders(t.output.substr(0, slash)))
      throw FileError(t.output.substr(0, slash),
                      std::string("cannot create folder: ") + std::strerror(errno));
  }
  ProgressBar bar(!o.quiet);
  BatchHooks hooks;
  hooks.keepGoing = o.batch.KeepGoing();
  std::mutex reportLock;
  if (plan.report)
    hooks.finished = [&](const FileReport& r) {
      // Written as each file ends, so an interrupted run leaves its record.
      try {
        // --auto-threshold: the file's own threshold.
        JsonObject used = plan.parameters;
        if (r.thresholdDb) {
          ExpanderState own = plan.effective;
          own.SetValue(plan.setup.threshold.id, *r.thresholdDb);
          used = ParametersUsed(plan.params, own);
        }
        plan.report->Append(ReportLine(r, used, Tool().name, ORU_VERSION));
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> guard(reportLock);
        if (result.reportError.empty()) result.reportError = e.what();
      }
    };
  result.reports = ProcessAll(
      plan.tasks, plan.setup, plan.effective, o.force, factory, o.jobs,
      [&](std::int64_t done, std::int64_t total) { bar.Show(done, total); }, kMemoryCeiling, hooks);
  bar.Clear();
  TempRegistry::SetMadeFolder("");
  return result;
}

// Warnings, then a summary per file done; the exit status of the files.
int ReportFiles(const RunPlan& plan, const RunResult& result) {
  int code = kExitOk;
  for (const FileReport& r : result.reports)
    for (const std::string& w : r.warnings) std::cerr << Prefix() << "warning: " << Printable(w) << '\n';
  for (const FileReport& r : result.reports) {
    if (r.done) {
      if (!plan.options.quiet && r.thresholdDb) Say() << Printable(ThresholdLine(r)) << '\n';
      if (!plan.options.quiet) Say() << Printable(SummaryLine(r)) << '\n';
      // Several inputs: a plot each, named with its file.
      if (!plan.options.quiet && plan.tasks.size() > 1 && !r.task.plot.empty())
        Say() << "plot: " << Printable(r.task.plot) << '\n';
    } else if (r.skipped) {
      if (!plan.options.quiet) Say() << Printable(SkippedLine(r)) << '\n';
    } else if (!r.error.empty()) {
      // Every failure is named; after a plug-in fault, once.
      if (code != kExitModule || !r.moduleFault) std::cerr << Prefix() << Printable(r.error) << '\n';
      if (r.moduleFault)
        code = kExitModule;
      else if (code == kExitOk)
        code = kExitFailure;
    }
  }
  if (!result.reportError.empty()) {
    std::cerr << Prefix() << Printable(result.reportError) << '\n';
    if (code == kExitOk) code = kExitFailure;
  }
  return code;
}

// What comes after the files: a plot of the curve alone, the state file.
void WriteTheRest(const RunPlan& plan) {
  const Options& o = plan.options;
  // A shard with no inputs has no curve of its own to draw.
  if (plan.tasks.empty() && !o.batch.Active() && !o.plotPath.empty()) {
    PlotInput plot;
    plot.state = plan.effective;
    WriteFileAtomically(o.plotPath, RenderPlot(plot), o.force);
  }
  if (!o.saveStatePath.empty()) {
    const auto bytes = EncodeState(plan.effective);
    WriteFileAtomically(o.saveStatePath, std::string(bytes.begin(), bytes.end()), o.force);
  }
  if (!o.quiet) {
    if (!o.plotPath.empty() && plan.tasks.size() <= 1 && !o.batch.Active())
      Say() << "plot: " << Printable(o.plotPath) << '\n';
    if (!o.saveStatePath.empty()) Say() << "state: " << Printable(o.saveStatePath) << '\n';
  }
}

int Run(Options o, ExpanderFactory& factory, const ParameterList& params) {
  const RunPlan plan = Plan(std::move(o), factory, params);
  const RunResult result = RunFiles(plan, factory);
  const int code = ReportFiles(plan, result);
  if (code != kExitOk) {
    // A folder made for this run goes again when nothing was written into it.
    if (result.madeFolder) ::rmdir(plan.options.output.c_str());
    return code;
  }
  WriteTheRest(plan);
  return kExitOk;
}

// The module is loaded before the parameters are checked: their options,
// ranges and help come from it.
int Main(const std::vector<std::string>& args) {
  const ToolSpec& tool = Tool();
  Options o = ParseArguments(args, tool);
  if (o.version) {
    std::cout << tool.name << " " ORU_VERSION "\n";
    return kExitOk;
  }
  std::unique_ptr<ExpanderFactory> factory;
  std::string problem;
  try {
    factory = LoadExpanderModule(ResolveModulePath(o.modulePath, ThisProgramSearch(tool.moduleName)),
                                 tool.moduleName);
  } catch (const ModuleError& e) {
    problem = e.what();
  }
  if (!factory) {
    if (o.help) {
      std::cout << HelpText(tool, {}, Printable(problem));
      return kExitOk;
    }
    // A mistake that needs no module to be seen comes first.
    if (o.requests.empty()) CheckOptions(o);
    return Fail(problem, kExitModule);
  }
  const ParameterList params = factory->Parameters();
  ResolveParameters(o, params, tool);
  if (o.help) {
    std::cout << HelpText(tool, params);
    return kExitOk;
  }
  CheckOptions(o);
  if (IsStandardStream(o.output)) said = &std::cerr;
  ApplyBatch(o.batch, o.inputs, [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
  return Run(std::move(o), *factory, params);
}

}  // namespace
}  // namespace OruCli

int main(int argc, char** argv) {
  using namespace OruCli;
  TempRegistry::InstallSignalCleanup();
  // Large buffers go back to the system when a file is done; otherwise each
  // worker thread's heap would keep its peak and the memory ceiling mean little.
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Every input stays open from planning to processing.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  try {
    return Main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    return Fail(e.what(), kExitUsage);
  } catch (const FileError& e) {
    return Fail(e.what(), kExitFailure);
  } catch (const ModuleError& e) {
    return Fail(e.what(), kExitModule);
  } catch (const std::exception& e) {
    return Fail(e.what(), kExitFailure);
  }
}
