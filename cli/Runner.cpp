#include "cli/Runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "cli/AudioFile.h"
#include "cli/Plot.h"

namespace OruCli {

namespace {

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(const std::string& path) {
  const std::string base = BaseName(path);
  const auto dot = base.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

std::string Extension(const std::string& path) {
  const std::string base = BaseName(path);
  const auto dot = base.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// "plot.svg" with input "a.wav" becomes "plot-a.svg" when there are several inputs.
std::string PlotNameFor(const std::string& plot, const std::string& input) {
  const auto slash = plot.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : plot.substr(0, slash + 1);
  const std::string ext = Extension(plot);
  return folder + Stem(plot) + "-" + Stem(input) + (ext.empty() ? ".svg" : "." + ext);
}

}  // namespace

void ConfigureInstance(MonoExpander& instance, const InstanceSetup& setup, double sampleRate) {
  instance.Prepare(sampleRate, setup.block, setup.doublePrecision);
  if (!setup.state.empty()) instance.SetState(setup.state);
  for (int id = 0; id < kParamCount; ++id)
    if (setup.params[static_cast<std::size_t>(id)]) instance.SetParameter(id, *setup.params[static_cast<std::size_t>(id)]);
  if (setup.bypass) instance.SetBypass(true);
}

ExpanderState EffectiveState(ExpanderFactory& factory, const InstanceSetup& setup) {
  auto probe = factory.Create();
  ConfigureInstance(*probe, setup, 48000.0);
  // An empty block delivers the queued changes, as hosts do to flush parameters.
  double none = 0.0;
  probe->Process(&none, &none, 0);
  const std::vector<std::uint8_t> bytes = probe->GetState();
  ExpanderState state;
  if (!DecodeState(bytes, state))
    throw ModuleError("plug-in state has " + std::to_string(bytes.size()) + " bytes, expected " +
                      std::to_string(kStateBytes));
  return state;
}

std::vector<FileTask> PlanTasks(const Options& o) {
  std::vector<FileTask> tasks;
  if (o.inputs.empty()) return tasks;
  const bool intoFolder = o.inputs.size() > 1 || IsDirectory(o.output);
  if (intoFolder && PathExists(o.output) && !IsDirectory(o.output))
    throw FileError(o.output, "is not a folder (several inputs are written into a folder)");

  std::map<std::string, std::string> outputsSeen;
  for (const std::string& input : o.inputs) {
    FileTask task;
    task.input = input;
    AudioReader reader(input);  // checks that it opens and decodes
    const SF_INFO& info = reader.Info();
    task.frames = info.frames;
    if (intoFolder) {
      // The container decides the extension only when it changes.
      std::string ext = Extension(input);
      if (!o.format.empty() || ext.empty()) ext = ExtensionFor(ChooseOutputFormat(info.format, o.format, o.subtype, "", info.channels, info.samplerate));
      task.output = JoinPath(o.output, Stem(input) + "." + ext);
    } else {
      task.output = o.output;
    }
    task.format = ChooseOutputFormat(info.format, o.format, o.subtype, task.output, info.channels, info.samplerate);
    if (SameFile(task.input, task.output)) throw FileError(task.output, "would replace its own input");
    if (!o.force && PathExists(task.output))
      throw FileError(task.output, "already exists (use --force to replace it)");
    auto seen = outputsSeen.emplace(task.output, input);
    if (!seen.second)
      throw FileError(task.output, "would be written from both " + seen.first->second + " and " + input);
    if (!o.plotPath.empty()) {
      task.plot = o.inputs.size() > 1 ? PlotNameFor(o.plotPath, input) : o.plotPath;
      for (const std::string& other : o.inputs)
        if (SameFile(other, task.plot)) throw FileError(task.plot, "would replace the input " + other);
      if (!o.force && PathExists(task.plot)) throw FileError(task.plot, "already exists (use --force to replace it)");
      // "a.wav" and "a.flac" give the same plot name; two workers must not race for it.
      auto plotSeen = outputsSeen.emplace(task.plot, input);
      if (!plotSeen.second)
        throw FileError(task.plot, "would be written from both " + plotSeen.first->second + " and " + input);
    }
    tasks.push_back(task);
  }
  return tasks;
}

FileReport ProcessFile(const FileTask& task, const InstanceSetup& setup, const ExpanderState& effective,
                       bool replace, ExpanderFactory& factory, std::atomic<std::int64_t>& framesDone) {
  FileReport report;
  report.task = task;
  const auto started = std::chrono::steady_clock::now();
  try {
    AudioReader reader(task.input);
    const SF_INFO info = reader.Info();
    const int channels = info.channels;
    report.channels = channels;
    report.sampleRate = info.samplerate;

    std::vector<std::unique_ptr<MonoExpander>> instances;
    for (int c = 0; c < channels; ++c) {
      instances.push_back(factory.Create());
      ConfigureInstance(*instances.back(), setup, static_cast<double>(info.samplerate));
    }

    AudioWriter writer(task.output, task.format, info.samplerate, channels, replace);
    const auto block = static_cast<std::size_t>(setup.block);
    const auto width = static_cast<std::size_t>(channels);
    std::vector<double> interleaved(block * width), in(block), out(block);
    std::optional<TimeOverview> overview;
    if (!task.plot.empty()) overview.emplace(info.frames, channels, static_cast<double>(info.samplerate));

    std::int64_t position = 0;
    for (;;) {
      const std::int64_t got = reader.Read(interleaved.data(), static_cast<std::int64_t>(block));
      if (got <= 0) break;
      const auto n = static_cast<std::size_t>(got);
      for (std::size_t c = 0; c < width; ++c) {
        for (std::size_t k = 0; k < n; ++k) in[k] = interleaved[k * width + c];
        instances[c]->Process(in.data(), out.data(), static_cast<int>(n));
        for (std::size_t k = 0; k < n; ++k) {
          report.stats.Add(in[k], out[k]);
          if (overview) overview->Add(position + static_cast<std::int64_t>(k), static_cast<int>(c), in[k], out[k]);
          interleaved[k * width + c] = out[k];
        }
      }
      writer.Write(interleaved.data(), got);
      position += got;
      framesDone += got;
    }
    report.audioSeconds = static_cast<double>(position) / info.samplerate;

    if (overview) {
      // The plot is written before the audio is committed, so a failure leaves neither.
      PlotInput plot;
      plot.state = effective;
      plot.overview = &*overview;
      plot.fileName = BaseName(task.input);
      plot.stats = &report.stats;
      PendingFile pendingPlot(task.plot, replace);
      WriteBytes(pendingPlot.TempPath(), RenderPlot(plot));
      writer.Commit();
      pendingPlot.Commit();
    } else {
      writer.Commit();
    }
    report.done = true;
  } catch (const ModuleError& e) {
    report.error = task.input + ": plug-in failed: " + e.what();
    report.moduleFault = true;
  } catch (const std::exception& e) {
    report.error = e.what();
  }
  report.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return report;
}

std::vector<FileReport> ProcessAll(const std::vector<FileTask>& tasks, const InstanceSetup& setup,
                                   const ExpanderState& effective, bool replace, ExpanderFactory& factory,
                                   int jobs, const std::function<void(std::int64_t, std::int64_t)>& tick) {
  std::vector<FileReport> reports(tasks.size());
  std::int64_t total = 0;
  for (const FileTask& t : tasks) total += std::max<std::int64_t>(t.frames, 0);
  std::atomic<std::int64_t> done{0};
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<int> running{0};

  auto worker = [&] {
    for (;;) {
      if (failed.load()) break;
      const std::size_t i = next++;
      if (i >= tasks.size()) break;
      reports[i] = ProcessFile(tasks[i], setup, effective, replace, factory, done);
      if (!reports[i].done) failed = true;
    }
    --running;
  };

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t wanted = jobs > 0 ? static_cast<std::size_t>(jobs) : cores;
  // Each worker holds up to two temporary files (audio and plot); beyond this
  // many the interrupt cleanup could not track them all.
  constexpr std::size_t kMaxWorkers = 64;
  const std::size_t count = std::max<std::size_t>(1, std::min({wanted, tasks.size(), kMaxWorkers}));
  std::vector<std::thread> threads;
  running = static_cast<int>(count);
  for (std::size_t t = 0; t < count; ++t) threads.emplace_back(worker);
  while (running.load() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (tick) tick(done.load(), total);
  }
  for (auto& t : threads) t.join();
  return reports;
}

std::string SummaryLine(const FileReport& r) {
  char buf[512];
  const double factor = r.wallSeconds > 0 ? r.audioSeconds / r.wallSeconds : 0.0;
  std::string reduction = "no gain reduction measured (input near-silent)";
  if (r.stats.HasData()) {
    char red[160];
    const bool capped = r.stats.MaxDb() >= kMaxReductionDb;
    std::snprintf(red, sizeof red, "gain reduction mean %.1f dB, max %s%.1f dB", r.stats.MeanDb(),
                  capped ? ">" : "", r.stats.MaxDb());
    reduction = red;
  }
  std::snprintf(buf, sizeof buf, "%s -> %s: %.2f s, %d ch, %d Hz, %.0fx realtime, %s", r.task.input.c_str(),
                r.task.output.c_str(), r.audioSeconds, r.channels, r.sampleRate, factor, reduction.c_str());
  return buf;
}

}  // namespace OruCli
