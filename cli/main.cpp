// oru-expand: applies the OruExpander plug-in to audio files by loading the
// built VST3 module, exactly as a host would.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <iostream>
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

// File names come from users and may hold newlines or terminal escapes; what
// the tool prints stays one plain line each.
std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

int Fail(const std::string& message, int code) {
  std::cerr << "oru-expand: " << Printable(message) << '\n';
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

InstanceSetup SetupFrom(const Options& o) {
  InstanceSetup setup;
  setup.params = o.params;
  setup.bypass = o.bypass;
  setup.block = o.block;
  setup.doublePrecision = o.doublePrecision;
  if (!o.statePath.empty()) {
    setup.state = ReadWholeFile(o.statePath, kStateBytes);
    ExpanderState check;
    if (!DecodeState(setup.state, check))
      throw FileError(o.statePath, "not a plug-in state (expected " + std::to_string(kStateBytes) + " bytes" +
                                       (setup.state.size() > kStateBytes ? ", file is longer)" : ", got " +
                                       std::to_string(setup.state.size()) + ")"));
  }
  return setup;
}

int Run(Options o) {
  if (o.help) {
    std::cout << HelpText();
    return kExitOk;
  }
  if (o.version) {
    std::cout << "oru-expand " ORU_VERSION "\n";
    return kExitOk;
  }

  std::string demoInput;
  if (!o.demoDir.empty()) {
    // The demo is an ordinary run on a generated file with gate-like settings.
    if (!MakeFolders(o.demoDir)) return Fail(o.demoDir + ": cannot create folder: " + std::strerror(errno), kExitFailure);
    demoInput = o.demoDir + "/speech.wav";
    o.inputs = {demoInput};
    o.output = o.demoDir + "/speech-gated.wav";
    o.plotPath = o.demoDir + "/speech-gated.svg";
    const double demo[kParamCount] = {1.0, 60.0, -42.0, 12.0, -1.0};
    for (int i = 0; i < kParamCount; ++i)
      if (!o.params[static_cast<std::size_t>(i)]) o.params[static_cast<std::size_t>(i)] = demo[i];
    o.force = true;  // the demo's own files are rewritten on every run
  }

  InstanceSetup setup = SetupFrom(o);

  std::unique_ptr<ExpanderFactory> factory;
  try {
    factory = LoadExpanderModule(ResolveModulePath(o.modulePath));
  } catch (const ModuleError& e) {
    return Fail(e.what(), kExitModule);
  }

  if (!demoInput.empty()) {
    SpeechLikeShape shape;
    const std::vector<double> signal = SpeechLike(shape);
    AudioWriter writer(demoInput, SF_FORMAT_WAV | SF_FORMAT_PCM_24, static_cast<int>(shape.sampleRate), 1, true);
    writer.Write(signal.data(), static_cast<std::int64_t>(signal.size()));
    writer.Commit();
    if (!o.quiet) std::cout << "demo: wrote " << Printable(demoInput) << " (speech-like bursts over a -60 dBFS noise floor)\n";
  }

  const std::vector<FileTask> tasks = PlanTasks(o);
  if (!o.saveStatePath.empty() && !o.force && PathExists(o.saveStatePath))
    throw FileError(o.saveStatePath, "already exists (use --force to replace it)");
  if (!o.saveStatePath.empty()) {
    for (const FileTask& t : tasks) {
      if (SameFile(o.saveStatePath, t.input)) throw FileError(o.saveStatePath, "would replace the input " + t.input);
      if (SameFile(o.saveStatePath, t.output) || (!t.plot.empty() && SameFile(o.saveStatePath, t.plot)))
        throw FileError(o.saveStatePath, "would replace the output of " + t.input);
    }
    if (tasks.empty() && !o.plotPath.empty() && SameFile(o.saveStatePath, o.plotPath))
      throw FileError(o.saveStatePath, "would replace the plot");
  }

  ExpanderState effective;
  try {
    effective = EffectiveState(*factory, setup);
  } catch (const ModuleError& e) {
    return Fail(factory->Description() + ": " + e.what(), kExitModule);
  }

  bool madeFolder = false;
  if (tasks.size() > 1 && !IsDirectory(o.output)) {
    if (::mkdir(o.output.c_str(), 0777) != 0)
      return Fail(o.output + ": cannot create folder: " + std::strerror(errno), kExitFailure);
    madeFolder = true;
    // An interrupt before anything was written takes the folder away again.
    TempRegistry::SetMadeFolder(o.output);
  }

  int code = kExitOk;
  if (!tasks.empty()) {
    ProgressBar bar(!o.quiet);
    const auto reports = ProcessAll(tasks, setup, effective, o.force, *factory, o.jobs,
                                    [&](std::int64_t done, std::int64_t total) { bar.Show(done, total); });
    bar.Clear();
    TempRegistry::SetMadeFolder("");
    for (const FileReport& r : reports)
      for (const std::string& w : r.warnings) std::cerr << "oru-expand: warning: " << Printable(w) << '\n';
    for (const FileReport& r : reports) {
      if (r.done) {
        if (!o.quiet) std::cout << Printable(SummaryLine(r)) << '\n';
      } else if (!r.error.empty() && code == kExitOk) {
        // One line: workers already running when the first file failed may
        // fail the same way.
        std::cerr << "oru-expand: " << Printable(r.error) << '\n';
        code = r.moduleFault ? kExitModule : kExitFailure;
      }
    }
    if (code != kExitOk) {
      // A folder made for this run goes again when nothing was written into it.
      if (madeFolder) ::rmdir(o.output.c_str());
      return code;
    }
  } else if (!o.plotPath.empty()) {
    PlotInput plot;
    plot.state = effective;
    WriteFileAtomically(o.plotPath, RenderPlot(plot), o.force);
  }

  if (!o.saveStatePath.empty()) {
    const auto bytes = EncodeState(effective);
    WriteFileAtomically(o.saveStatePath, std::string(bytes.begin(), bytes.end()), o.force);
  }
  if (!o.quiet) {
    if (!o.plotPath.empty() && tasks.size() <= 1) std::cout << "plot: " << Printable(o.plotPath) << '\n';
    if (!o.saveStatePath.empty()) std::cout << "state: " << Printable(o.saveStatePath) << '\n';
  }
  return code;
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
    Options o = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    return Run(std::move(o));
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
