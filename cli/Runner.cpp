#include "cli/Runner.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "cli/AudioFile.h"
#include "cli/NoiseFloor.h"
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

// What tells a file's plot apart among several: its output's name, and the
// folder it is kept in ("day1/take.wav" gives "day1-take").
std::string PlotKey(const std::string& subfolder, const std::string& name) {
  std::string key = subfolder;
  for (char& c : key)
    if (c == '/') c = '-';
  return key + name;
}

std::string DirName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder of an input as an absolute path, for finding the inputs' common folder.
std::string AbsoluteFolder(const std::string& input) {
  const std::string dir = DirName(input);
  if (char* real = ::realpath(dir.c_str(), nullptr)) {
    std::string r = real;
    std::free(real);
    return r;
  }
  return dir;
}

std::vector<std::string> Parts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Each input's folder relative to the folder all inputs share ("" for those in it).
std::vector<std::string> RelativeFolders(const std::vector<std::string>& inputs) {
  std::vector<std::vector<std::string>> folders;
  for (const std::string& i : inputs) folders.push_back(Parts(AbsoluteFolder(i)));
  std::size_t common = folders.empty() ? 0 : folders.front().size();
  for (const auto& f : folders) {
    std::size_t k = 0;
    while (k < common && k < f.size() && f[k] == folders.front()[k]) ++k;
    common = k;
  }
  std::vector<std::string> relative;
  for (const auto& f : folders) {
    std::string r;
    for (std::size_t k = common; k < f.size(); ++k) r += f[k] + "/";
    relative.push_back(r);
  }
  return relative;
}

}  // namespace

void ConfigureInstance(MonoExpander& instance, const InstanceSetup& setup, double sampleRate, int channels,
                       int keyChannels) {
  instance.Arrange(channels, keyChannels);
  instance.Prepare(sampleRate, setup.block, setup.doublePrecision);
  if (!setup.state.empty()) instance.SetState(setup.state);
  for (const ParamSetting& p : setup.params) instance.SetParameter(p.id, p.value);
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
    throw ModuleError("plug-in state of " + std::to_string(bytes.size()) +
                      " bytes is not one the tool reads");
  return state;
}

bool IntoFolder(const Options& o) {
  if (IsStandardStream(o.output)) return false;
  return std::max(o.inputs.size(), o.batch.listed) > 1 || IsDirectory(o.output) ||
         (!o.output.empty() && o.output.back() == '/');
}

std::vector<FileTask> PlanTasks(const Options& o) {
  std::vector<FileTask> tasks;
  if (o.inputs.empty()) return tasks;
  const bool toStdout = IsStandardStream(o.output);
  if (toStdout && o.inputs.size() > 1)
    throw UsageError("several inputs cannot be written to standard output");
  const bool intoFolder = IntoFolder(o);
  const bool several = std::max(o.inputs.size(), o.batch.listed) > 1;
  const bool keepGoing = o.batch.KeepGoing();
  const std::vector<std::string> subfolders =
      o.keepFolders ? RelativeFolders(o.inputs) : std::vector<std::string>(o.inputs.size());
  if (intoFolder && PathExists(o.output) && !IsDirectory(o.output))
    throw FileError(o.output, "is not a folder (several inputs are written into a folder)");

  // Files are compared by what they are, not how they are spelled.
  std::map<std::string, std::string> inputsSeen;   // identity -> input
  std::map<std::string, std::string> outputsSeen;  // identity -> input writing it
  for (const std::string& input : o.inputs) inputsSeen.emplace(FileIdentity(input), input);
  auto claim = [&](const std::string& path, const std::string& input, bool plot) {
    const std::string id = FileIdentity(path);
    const auto in = inputsSeen.find(id);
    if (in != inputsSeen.end()) {
      if (!plot && SameFile(in->second, input)) throw FileError(path, "would replace its own input");
      throw FileError(path, "would replace the input " + in->second);
    }
    auto seen = outputsSeen.emplace(id, input);
    if (seen.second) return;
    if (seen.first->second == input)
      throw FileError(path, "would be both the output and the plot of " + input);
    throw FileError(path, "would be written from both " + seen.first->second + " and " + input +
                              (plot ? "" : " (see --keep-folders and --name)"));
  };

  for (std::size_t index = 0; index < o.inputs.size(); ++index) {
    const std::string& input = o.inputs[index];
    FileTask task;
    task.input = input;
    // Opened once: a pipe delivers its data a single time.
    try {
      task.reader = std::make_shared<AudioReader>(input);
    } catch (const FileError& e) {
      // The others still run; this one is named at the end.
      task.failure = e.what();
      tasks.push_back(task);
      continue;
    }
    const SF_INFO& info = task.reader->Info();
    task.frames = info.frames;
    std::string name;  // the output's name in its folder
    if (intoFolder) {
      // The container decides the extension only when it changes.
      std::string ext = Extension(input);
      if (!o.format.empty() || !WritableExtension(ext))
        ext = ExtensionFor(
            ChooseOutputFormat(info.format, o.format, o.subtype, "", info.channels, info.samplerate));
      name = o.nameTemplate.empty()
                 ? Stem(input) + "." + ext
                 : NameFromTemplate(o.nameTemplate, Stem(input), ext, static_cast<int>(index) + 1);
      task.output = JoinPath(JoinPath(o.output, subfolders[index]), name);
    } else {
      task.output = o.output;
    }
    // Standard output carries WAV unless told otherwise.
    const std::string container = toStdout && o.format.empty() ? "wav" : o.format;
    task.format =
        ChooseOutputFormat(info.format, container, o.subtype, task.output, info.channels, info.samplerate);
    task.write.keepMetadata = !o.stripMetadata;
    task.write.dither = !o.noDither;
    task.write.quality = o.quality;
    task.write.compression = o.compression;
    task.write.inputFormat = info.format;
    // Dither noise follows the file, not the run: reruns, shards and job counts agree.
    task.write.ditherSeed = SeedFor(BaseName(input));
    if (!toStdout) claim(task.output, input, false);
    // An output only ever appears complete, so one that exists is whole.
    if (!toStdout && o.batch.skipExisting && PathExists(task.output)) {
      task.skip = true;
      task.reader.reset();
      tasks.push_back(task);
      continue;
    }
    auto refuse = [&](const std::string& path) {
      const FileError e(path, "already exists (use --force to replace it)");
      if (!keepGoing) throw e;
      task.failure = e.what();
    };
    if (!toStdout && !o.force && PathExists(task.output)) refuse(task.output);
    if (!o.plotPath.empty()) {
      task.plot = several ? PlotNameFor(o.plotPath, PlotKey(subfolders[index], name.empty() ? input : name))
                          : o.plotPath;
      // "a.wav" and "a.flac" give the same plot name; two workers must not race for it.
      claim(task.plot, input, true);
      if (!o.force && task.failure.empty() && PathExists(task.plot)) refuse(task.plot);
    }
    if (!o.sidechain.empty() && task.failure.empty()) {
      task.key = o.sidechain;
      if (SameFile(o.sidechain, task.output))
        throw FileError(task.output, "would replace the key " + o.sidechain);
      task.keyReader = std::make_shared<AudioReader>(o.sidechain);
      const SF_INFO& key = task.keyReader->Info();
      const std::string both = " (" + o.sidechain + ", " + input + ")";
      if (task.keyReader->IsStream() && o.inputs.size() > 1)
        throw UsageError("--sidechain: a stream can key one input only" + both);
      if (key.samplerate != info.samplerate)
        throw UsageError("--sidechain: the key runs at " + std::to_string(key.samplerate) +
                         " Hz, the input at " + std::to_string(info.samplerate) + " Hz; they must match" +
                         both);
      if (key.channels != 1 && key.channels != info.channels)
        throw UsageError("--sidechain: the key has " + std::to_string(key.channels) +
                         " channels, the input " + std::to_string(info.channels) +
                         "; it needs 1 or the input's" + both);
      if (!task.keyReader->IsStream() && !task.reader->IsStream() &&
          task.keyReader->ClaimedFrames() < task.reader->ClaimedFrames())
        throw UsageError("--sidechain: the key is shorter than the input (" +
                         std::to_string(task.keyReader->ClaimedFrames()) + " frames against " +
                         std::to_string(task.reader->ClaimedFrames()) + ")" + both);
      if (!task.keyReader->IsStream()) task.keyReader->Suspend();
    }
    if (!task.failure.empty()) task.reader.reset();
    // A file gives its decoder back until its turn; a stream keeps its place.
    else
      task.reader->Suspend();
    tasks.push_back(task);
  }
  return tasks;
}

FileReport NotRun(const FileTask& task) {
  FileReport report;
  report.task = task;
  report.task.reader.reset();
  report.task.keyReader.reset();
  report.skipped = task.skip;
  report.error = task.failure;
  return report;
}

std::int64_t ChunkFrames(int block, int channels) {
  // Large enough that handing chunks between threads costs little, small
  // enough that a file with many channels stays modest.
  const std::int64_t b = std::max(1, block);
  const std::int64_t target = std::clamp<std::int64_t>(262144 / std::max(1, channels), 4096, 131072);
  return b * std::max<std::int64_t>(1, target / b);
}

std::int64_t FileMemory(int channels, int block) {
  // Measured as peak resident memory of the tool on 64-channel files at
  // blocks of 512 and 65536: an instance with its gain table and the host's
  // share takes about 0.97 MB, its buffers about 65 bytes a frame of block;
  // rounded up so that the booking never falls short.
  constexpr std::int64_t kInstance = 1024 * 1024;
  constexpr std::int64_t kPerBlockFrame = 72;
  // The tool: two interleaved input chunks, one output chunk, a lane in and two outs.
  constexpr std::int64_t kPerChunkFrame = 6 * sizeof(double);
  const std::int64_t c = std::max(1, channels);
  return c * (kInstance + kPerBlockFrame * block + kPerChunkFrame * ChunkFrames(block, channels));
}

namespace {

// Helper threads for the channels of one file: each runs job(index) once per
// Start. Without helpers Start runs the job itself.
class ChannelCrew {
public:
  ChannelCrew(int helpers, std::function<void(int)> work) : job(std::move(work)) {
    for (int i = 0; i < helpers; ++i) threads.emplace_back([this, i] { Loop(i); });
  }
  ~ChannelCrew() {
    {
      std::unique_lock<std::mutex> guard(lock);
      finished.wait(guard, [&] { return busy == 0; });
      stop = true;
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
  }
  int Stride() const { return std::max<int>(1, static_cast<int>(threads.size())); }
  void Start() {
    if (threads.empty()) {
      job(0);
      return;
    }
    {
      std::lock_guard<std::mutex> guard(lock);
      busy = static_cast<int>(threads.size());
      ++generation;
    }
    wake.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> guard(lock);
    finished.wait(guard, [&] { return busy == 0; });
    if (error) std::rethrow_exception(std::exchange(error, nullptr));
  }

private:
  void Loop(int index) {
    std::uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait(guard, [&] { return stop || generation != seen; });
        if (stop) return;
        seen = generation;
      }
      std::exception_ptr failure;
      try {
        job(index);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> guard(lock);
      if (failure && !error) error = failure;
      if (--busy == 0) finished.notify_all();
    }
  }

  std::function<void(int)> job;
  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable wake, finished;
  std::uint64_t generation = 0;
  int busy = 0;
  bool stop = false;
  std::exception_ptr error;
};

// One channel of the file: what goes in, what comes out, and its sums.
struct Channel {
  std::vector<double> in, out[2];  // one output is processed while the other is written
  // The input delayed by the plug-in's latency, so it lines up with the output.
  std::vector<double> aligned, history;
  ChannelEnergy energy;
  explicit Channel(int frameLength) : energy(frameLength) {}
};

// One instance and the channels it runs: a stereo pair or one channel.
struct Lane {
  std::unique_ptr<MonoExpander> instance;
  int first = 0, count = 1;      // channels of the file
  std::vector<int> keyChannels;  // channels of the key file it reads
  std::vector<std::vector<double>> key;
};

// Frames every lane completed, summed across channels.
void CollectFrames(std::vector<Channel>& lanes, LevelStats& stats) {
  const std::size_t n = lanes.front().energy.Completed().size();
  for (std::size_t f = 0; f < n; ++f) {
    double in = 0.0, out = 0.0;
    std::int64_t samples = 0;
    for (Channel& l : lanes) {
      const ChannelEnergy::Frame& fr = l.energy.Completed()[f];
      in += fr.in;
      out += fr.out;
      samples += fr.samples;
    }
    stats.AddFrame(in, out, samples);
  }
  for (Channel& l : lanes) l.energy.Completed().clear();
}

std::string Count(std::int64_t n) { return std::to_string(n); }

}  // namespace

std::string Thousands(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return (n < 0 ? "-" : "") + digits;
}

namespace {

// The instances of a file, configured, with their buffers: a stereo file
// through one stereo instance when the plug-in is one, else one per channel.
std::vector<Lane> MakeLanes(const SF_INFO& info, int keyChannels, const InstanceSetup& setup,
                            ExpanderFactory& factory, std::int64_t chunk) {
  std::vector<Lane> lanes;
  const int step = setup.stereoInstances && info.channels == 2 ? 2 : 1;
  for (int first = 0; first < info.channels; first += step) {
    Lane lane;
    lane.first = first;
    lane.count = step;
    // A mono key keys every channel; a key of the input's width each its own.
    for (int c = 0; keyChannels > 0 && c < step; ++c)
      if (keyChannels == 1) {
        if (c == 0) lane.keyChannels.push_back(0);
      } else {
        lane.keyChannels.push_back(first + c);
      }
    lane.key.assign(lane.keyChannels.size(), std::vector<double>(static_cast<std::size_t>(chunk)));
    lane.instance = factory.Create();
    ConfigureInstance(*lane.instance, setup, static_cast<double>(info.samplerate), lane.count,
                      static_cast<int>(lane.keyChannels.size()));
    lanes.push_back(std::move(lane));
  }
  return lanes;
}

std::vector<Channel> MakeChannels(const SF_INFO& info, std::int64_t chunk, int latency) {
  std::vector<Channel> channels;
  channels.reserve(static_cast<std::size_t>(info.channels));
  for (int c = 0; c < info.channels; ++c) {
    channels.emplace_back(FrameLength(info.samplerate));
    Channel& ch = channels.back();
    ch.in.resize(static_cast<std::size_t>(chunk));
    for (auto& o : ch.out) o.resize(static_cast<std::size_t>(chunk));
    ch.aligned.resize(static_cast<std::size_t>(chunk));
    ch.history.assign(static_cast<std::size_t>(latency), 0.0);
  }
  return channels;
}

// Streams the file through its lanes chunk by chunk; returns the frames read.
// Reading, processing and writing overlap: the lanes run on helper threads
// while the next chunk is read, and the previous chunk is written meanwhile.
// The plug-in's latency is taken out: its first `latency` output frames are
// dropped and the same number of silent frames after the input brings out
// the rest, so the output lines up with the input and has its length.
std::int64_t Stream(AudioReader& reader, AudioReader* keyReader, AudioWriter& writer,
                    std::vector<Lane>& lanes, std::vector<Channel>& chans, int latency, int block,
                    std::int64_t chunk, int channelThreads, std::optional<TimeOverview>& overview,
                    LevelStats& stats, std::atomic<std::int64_t>& framesDone) {
  const std::size_t width = chans.size();
  const std::size_t keyWidth = keyReader ? static_cast<std::size_t>(keyReader->Info().channels) : 0;
  const auto chunkSize = static_cast<std::size_t>(chunk);
  std::vector<double> inputs[2] = {std::vector<double>(chunkSize * width),
                                   std::vector<double>(chunkSize * width)};
  std::vector<double> keys[2] = {std::vector<double>(chunkSize * keyWidth),
                                 std::vector<double>(chunkSize * keyWidth)};
  std::vector<double> output(chunkSize * width);

  const double* current = nullptr;
  const double* currentKey = nullptr;
  std::int64_t currentFrames = 0;
  std::int64_t currentSkip = 0;  // leading output frames of the chunk that are the latency
  int side = 0;
  auto runLane = [&](std::size_t index) {
    Lane& l = lanes[index];
    const auto n = static_cast<std::size_t>(currentFrames);
    const double* in[2] = {};
    double* out[2] = {};
    const double* key[2] = {};
    for (int c = 0; c < l.count; ++c) {
      Channel& ch = chans[static_cast<std::size_t>(l.first + c)];
      const auto at = static_cast<std::size_t>(l.first + c);
      for (std::size_t k = 0; k < n; ++k) ch.in[k] = current ? current[k * width + at] : 0.0;
    }
    for (std::size_t c = 0; c < l.keyChannels.size(); ++c) {
      const auto at = static_cast<std::size_t>(l.keyChannels[c]);
      for (std::size_t k = 0; k < n; ++k) l.key[c][k] = currentKey ? currentKey[k * keyWidth + at] : 0.0;
    }
    for (std::size_t at = 0; at < n; at += static_cast<std::size_t>(block)) {
      const auto len = std::min(n - at, static_cast<std::size_t>(block));
      for (int c = 0; c < l.count; ++c) {
        Channel& ch = chans[static_cast<std::size_t>(l.first + c)];
        in[c] = ch.in.data() + at;
        out[c] = ch.out[side].data() + at;
      }
      for (std::size_t c = 0; c < l.keyChannels.size(); ++c) key[c] = l.key[c].data() + at;
      l.instance->ProcessChannels(in, out, l.keyChannels.empty() ? nullptr : key, static_cast<int>(len));
    }
    for (int c = 0; c < l.count; ++c) {
      Channel& ch = chans[static_cast<std::size_t>(l.first + c)];
      // The input as it lines up with this chunk's output.
      const auto delay = ch.history.size();
      for (std::size_t k = 0; k < n; ++k) ch.aligned[k] = k < delay ? ch.history[k] : ch.in[k - delay];
      if (delay > 0) {
        if (n >= delay) {
          std::copy(ch.in.begin() + static_cast<long>(n - delay), ch.in.begin() + static_cast<long>(n),
                    ch.history.begin());
        } else {
          std::rotate(ch.history.begin(), ch.history.begin() + static_cast<long>(n), ch.history.end());
          std::copy(ch.in.begin(), ch.in.begin() + static_cast<long>(n),
                    ch.history.end() - static_cast<long>(n));
        }
      }
      const auto skip = static_cast<std::size_t>(currentSkip);
      ch.energy.Add(ch.aligned.data() + skip, ch.out[side].data() + skip, currentFrames - currentSkip);
    }
  };
  // The reading and writing thread keeps the helpers fed; a single core does it all.
  const int laneCount = static_cast<int>(lanes.size());
  const int helpers = channelThreads > 1 ? std::min(laneCount, channelThreads) : 0;
  ChannelCrew crew(helpers, [&](int index) {
    for (std::size_t c = static_cast<std::size_t>(index); c < lanes.size();
         c += static_cast<std::size_t>(std::max(1, helpers)))
      runLane(c);
  });

  // Writing (interleaving included) has a thread of its own too, so reading,
  // processing and writing overlap.
  int writeSide = 0;
  std::int64_t toWrite = 0, writeFrom = 0;
  ChannelCrew writing(channelThreads > 1 ? 1 : 0, [&](int) {
    const auto n = static_cast<std::size_t>(toWrite);
    const auto from = static_cast<std::size_t>(writeFrom);
    for (std::size_t c = 0; c < width; ++c) {
      const double* out = chans[c].out[writeSide].data() + from;
      for (std::size_t k = 0; k < n; ++k) output[k * width + c] = out[k];
    }
    writer.Write(output.data(), toWrite);
    framesDone += toWrite;
  });

  auto readKey = [&](double* into, std::int64_t frames) {
    if (!keyReader) return;
    std::int64_t got = 0;
    while (got < frames) {
      const std::int64_t more =
          keyReader->Read(into + got * static_cast<std::int64_t>(keyWidth), frames - got);
      if (more <= 0) break;
      got += more;
    }
    if (got < frames) throw FileError(keyReader->Path(), "the key ends before the input");
  };

  std::int64_t position = 0;   // input frames read
  std::int64_t processed = 0;  // frames through the plug-in, the latency's silence included
  std::int64_t tail = latency;
  bool silence = false;  // past the input: bringing out what the latency holds
  int which = 0;
  std::int64_t got = reader.Read(inputs[0].data(), chunk);
  readKey(keys[0].data(), got);
  while (got > 0) {
    current = silence ? nullptr : inputs[which].data();
    currentKey = silence ? nullptr : keys[which].data();
    currentFrames = got;
    currentSkip = std::clamp<std::int64_t>(latency - processed, 0, got);
    crew.Start();
    std::int64_t next = 0;
    if (!silence) {
      next = reader.Read(inputs[1 - which].data(), chunk);
      readKey(keys[1 - which].data(), next);
    }
    crew.Wait();
    const std::int64_t shown = got - currentSkip;
    const std::int64_t at = processed + currentSkip - latency;  // output frame of the first shown
    if (overview && shown > 0)
      for (std::size_t c = 0; c < width; ++c)
        overview->Add(at, static_cast<int>(c), chans[c].aligned.data() + currentSkip,
                      chans[c].out[side].data() + currentSkip, shown);
    CollectFrames(chans, stats);
    writing.Wait();
    writeSide = side;
    toWrite = shown;
    writeFrom = currentSkip;
    if (shown > 0) writing.Start();
    processed += got;
    if (!silence) position += got;
    which = 1 - which;
    side = 1 - side;
    got = next;
    if (got == 0 && tail > 0) {
      silence = true;
      got = std::min(tail, chunk);
      tail -= got;
    }
  }
  writing.Wait();
  return position;
}

// The file's totals once every frame went through.
void Conclude(std::vector<Channel>& lanes, LevelStats& stats) {
  for (Channel& l : lanes) l.energy.Finish();
  CollectFrames(lanes, stats);
  double inTotal = 0.0, outTotal = 0.0;
  for (const Channel& l : lanes) {
    inTotal += l.energy.InputEnergy();
    outTotal += l.energy.OutputEnergy();
    stats.nonFinite += l.energy.NonFinite();
  }
  stats.SetTotals(inTotal, outTotal);
}

// The plot is written before the audio is committed, so a failure leaves neither.
void CommitOutputs(const FileTask& task, AudioWriter& writer, const std::optional<TimeOverview>& overview,
                   const ExpanderState& effective, const LevelStats& stats, bool replace) {
  if (!overview) {
    writer.Commit();
    return;
  }
  PlotInput plot;
  plot.state = effective;
  plot.overview = &*overview;
  plot.fileName = BaseName(task.input);
  plot.stats = &stats;
  PendingFile pendingPlot(task.plot, replace);
  pendingPlot.Write(RenderPlot(plot));
  writer.Commit();
  pendingPlot.Commit();
}

}  // namespace

FileReport ProcessFile(const FileTask& task, const InstanceSetup& setup, const ExpanderState& effective,
                       bool replace, ExpanderFactory& factory, std::atomic<std::int64_t>& framesDone,
                       int channelThreads) {
  FileReport report;
  report.task = task;
  report.task.reader.reset();
  report.task.keyReader.reset();
  const auto started = std::chrono::steady_clock::now();
  try {
    const std::shared_ptr<AudioReader> source =
        task.reader ? task.reader : std::make_shared<AudioReader>(task.input);
    struct Closing {
      AudioReader& r;
      ~Closing() { r.Close(); }
    } closing{*source};
    AudioReader& reader = *source;
    reader.Rewind();
    const SF_INFO info = reader.Info();
    report.channels = info.channels;
    report.sampleRate = info.samplerate;

    std::shared_ptr<AudioReader> keySource = task.keyReader;
    if (!task.key.empty() && !keySource) keySource = std::make_shared<AudioReader>(task.key);
    struct KeyClosing {
      AudioReader* r;
      ~KeyClosing() {
        if (r) r->Close();
      }
    } keyClosing{keySource.get()};
    if (keySource) keySource->Rewind();

    InstanceSetup fileSetup = setup;
    ExpanderState fileEffective = effective;
    if (setup.autoMargin) {
      // A pass of its own over the input: a stream cannot be read twice.
      if (reader.IsStream())
        throw FileError(task.input, "--auto-threshold needs a file it can read twice, not a stream");
      NoiseFloor floor(info.channels, static_cast<double>(info.samplerate));
      std::vector<double> buffer(static_cast<std::size_t>(65536) * static_cast<std::size_t>(info.channels));
      for (std::int64_t n; (n = reader.Read(buffer.data(), 65536)) > 0;) floor.Add(buffer.data(), n);
      reader.Suspend();
      reader.Rewind();
      report.noiseFloorDb = floor.PercentileDb(kFloorPercentile);
      report.thresholdDb = std::clamp(*report.noiseFloorDb + *setup.autoMargin, setup.threshold.minValue,
                                      setup.threshold.maxValue);
      fileSetup.params.push_back({setup.threshold.id, *report.thresholdDb});
      fileEffective.SetValue(setup.threshold.id, *report.thresholdDb);
    }

    const std::int64_t chunk = ChunkFrames(setup.block, info.channels);
    const int keyChannels = keySource ? keySource->Info().channels : 0;
    std::vector<Lane> lanes = MakeLanes(info, keyChannels, fileSetup, factory, chunk);
    // Every instance has the same settings, so the same latency.
    for (Lane& l : lanes) {
      double none = 0.0;
      const double* in[2] = {&none, &none};
      double* out[2] = {&none, &none};
      const double* key[2] = {&none, &none};
      // An empty block delivers the settings, as hosts flush them.
      l.instance->ProcessChannels(in, out, l.keyChannels.empty() ? nullptr : key, 0);
    }
    report.latency = std::max(0, lanes.front().instance->LatencySamples());
    std::vector<Channel> chans = MakeChannels(info, chunk, report.latency);
    WriteSettings settings = task.write;
    settings.metadata = &reader.Meta();
    settings.expectedFrames = reader.IsStream() ? -1 : reader.ClaimedFrames();
    AudioWriter writer(task.output, task.format, info.samplerate, info.channels, replace, settings);
    std::optional<TimeOverview> overview;
    if (!task.plot.empty())
      overview.emplace(info.frames, info.channels, static_cast<double>(info.samplerate));

    const std::int64_t position =
        Stream(reader, keySource.get(), writer, lanes, chans, report.latency, setup.block, chunk,
               channelThreads, overview, report.stats, framesDone);
    Conclude(chans, report.stats);
    report.frames = position;
    report.audioSeconds = static_cast<double>(position) / info.samplerate;

    const std::int64_t expected = reader.ClaimedFrames();
    if (expected > position) {
      if (position == 0)
        throw FileError(task.input, "no audio data could be read (" + Count(expected) + " frames expected)");
      report.warnings.push_back(task.input + ": data ends early: " + Count(expected) + " frames expected, " +
                                Count(position) + " read");
    }
    CommitOutputs(task, writer, overview, fileEffective, report.stats, replace);
    if (writer.Clipped() > 0)
      report.warnings.push_back(task.input + ": " + Thousands(writer.Clipped()) + " sample" +
                                (writer.Clipped() == 1 ? "" : "s") + " clipped");
    if (!writer.NotCarried().empty())
      report.warnings.push_back(task.input + ": " +
                                NotCarriedLine(writer.NotCarried(), ContainerName(task.format)));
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
                                   int jobs, const std::function<void(std::int64_t, std::int64_t)>& tick,
                                   std::int64_t memoryCeiling, const BatchHooks& hooks) {
  std::vector<FileReport> reports(tasks.size());
  std::int64_t total = 0;
  for (const FileTask& t : tasks) total += std::max<std::int64_t>(t.frames, 0);
  std::atomic<std::int64_t> done{0};
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<int> running{0};

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t wanted = jobs > 0 ? static_cast<std::size_t>(jobs) : cores;
  // Each worker holds up to two temporary files (audio and plot); beyond this
  // many the interrupt cleanup could not track them all.
  constexpr std::size_t kMaxWorkers = 64;
  const std::size_t count = std::max<std::size_t>(1, std::min({wanted, tasks.size(), kMaxWorkers}));
  // Cores left over from files go to the channels of each file.
  const int channelThreads = static_cast<int>(std::max<std::size_t>(1, cores / count));

  // Memory is booked per file; a file waits while the others hold too much.
  std::mutex memoryLock;
  std::condition_variable memoryFreed;
  std::int64_t booked = 0;

  auto worker = [&] {
    for (;;) {
      if (failed.load() && !hooks.keepGoing) break;
      const std::size_t i = next++;
      if (i >= tasks.size()) break;
      if (tasks[i].skip || !tasks[i].failure.empty()) {
        reports[i] = NotRun(tasks[i]);
        if (hooks.finished) hooks.finished(reports[i]);
        continue;
      }
      const int width = tasks[i].reader ? tasks[i].reader->Info().channels : 1;
      const std::int64_t need = FileMemory(width, setup.block);
      {
        std::unique_lock<std::mutex> guard(memoryLock);
        memoryFreed.wait(guard, [&] { return booked == 0 || booked + need <= memoryCeiling; });
        booked += need;
      }
      reports[i] = ProcessFile(tasks[i], setup, effective, replace, factory, done, channelThreads);
      {
        std::lock_guard<std::mutex> guard(memoryLock);
        booked -= need;
      }
      memoryFreed.notify_all();
      if (hooks.finished) hooks.finished(reports[i]);
      // A broken plug-in would fail every file the same way.
      if (reports[i].moduleFault) failed = true;
    }
    {
      std::lock_guard<std::mutex> guard(memoryLock);
      --running;
    }
    memoryFreed.notify_all();
  };

  std::vector<std::thread> threads;
  running = static_cast<int>(count);
  for (std::size_t t = 0; t < count; ++t) threads.emplace_back(worker);
  // Ticks ten times a second; the end of the last file ends the wait at once.
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(memoryLock);
      if (memoryFreed.wait_for(guard, std::chrono::milliseconds(100), [&] { return running.load() == 0; }))
        break;
    }
    if (tick) tick(done.load(), total);
  }
  for (auto& t : threads) t.join();
  return reports;
}

std::string SummaryLine(const FileReport& r) {
  char buf[512];
  const double factor = r.wallSeconds > 0 ? r.audioSeconds / r.wallSeconds : 0.0;
  std::snprintf(buf, sizeof buf, "%.2f s, %d ch, %d Hz, %.0fx realtime, ", r.audioSeconds, r.channels,
                r.sampleRate, factor);
  return r.task.input + " -> " + r.task.output + ": " + buf + DescribeLevels(r.stats);
}

std::string ThresholdLine(const FileReport& r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, ": noise floor %.1f dBFS, threshold %.1f dB", r.noiseFloorDb.value_or(0.0),
                r.thresholdDb.value_or(0.0));
  return r.task.input + buf;
}

std::string SkippedLine(const FileReport& r) {
  return r.task.input + " -> " + r.task.output + ": skipped (exists)";
}

std::string ReportLine(const FileReport& r, const JsonObject& parameters, const std::string& tool,
                       const std::string& version) {
  JsonObject line;
  line.Text("input", r.task.input);
  if (r.task.output.empty())
    line.Null("output");
  else
    line.Text("output", r.task.output);
  line.Text("status", r.done ? "done" : r.skipped ? "skipped" : "failed");
  if (r.done || r.skipped)
    line.Null("reason");
  else
    line.Text("reason", r.error);
  const bool measured = r.done;
  auto number = [&](const char* key, bool known, double v) {
    if (known)
      line.Number(key, v);
    else
      line.Null(key);
  };
  if (measured)
    line.Integer("frames", r.frames).Integer("channels", r.channels).Integer("rate", r.sampleRate);
  else
    line.Null("frames").Null("channels").Null("rate");
  number("seconds", measured, r.audioSeconds);
  number("realtime", measured && r.wallSeconds > 0, r.wallSeconds > 0 ? r.audioSeconds / r.wallSeconds : 0.0);
  double level = 0.0;
  const bool hasLevel = measured && r.stats.LevelChangeDb(level);
  // Muted reads as the cap, as the summary's "muted" does.
  number("level_db", hasLevel, std::max(level, -kMaxReductionDb));
  const bool frames = measured && r.stats.HasFrames();
  number("median_reduction_db", frames, frames ? r.stats.MedianDb() : 0.0);
  number("p95_reduction_db", frames, frames ? r.stats.Percentile95Db() : 0.0);
  number("gated_share", frames, frames ? r.stats.GatedShare() : 0.0);
  if (measured)
    line.Integer("non_finite", r.stats.nonFinite);
  else
    line.Null("non_finite");
  line.Object("parameters", parameters).Text("tool", tool).Text("version", version);
  return line.Str();
}

}  // namespace OruCli
