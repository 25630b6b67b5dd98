// audio files: the fuzzer's bytes as an input file of the command-line tool,
// through its own planning (PlanTasks) and processing (ProcessFile) with the
// plug-in inside the program. The file lives in memory (memfd) and reaches the
// tool by its /proc path, so the tool opens and decodes it as any other file.
// Every file is processed or refused with a reason; a processed file's output
// reads back with finite samples; a planned file stays within the tool's
// channel limit (libFuzzer's -rss_limit_mb holds the memory ceiling).
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cli/AudioFile.h"
#include "cli/Runner.h"
#include "tests/fuzz/ProductPlugin.h"

using namespace OruCli;

namespace {

// The tool's instance seam over the plug-in, driven as the tool's module host does.
class InProcessExpander : public MonoExpander {
public:
  InProcessExpander() : plugin(OruFuzz::NewPlugin()), changes(new Host::ParameterChanges) {
    for (const Vst3::ParameterInfo& info : OruFuzz::Parameters(*plugin))
      if (info.flags & Vst3::ParameterInfo::kIsBypass) bypassId = info.id;
  }
  void Prepare(double rate, int maxBlock, bool doubles) override {
    wide = doubles;
    if (plugin->Setup(rate, maxBlock, wide ? 64 : 32, Vst3::kOffline) != Vst3::kResultOk ||
        plugin->SetActive(true) != Vst3::kResultOk)
      throw ModuleError("set-up refused");
    plugin->SetProcessing(true);
  }
  void SetState(const std::vector<std::uint8_t>& bytes) override {
    if (plugin->SetState(Host::StateSide::kController, bytes) != Vst3::kResultOk)
      throw ModuleError("state refused");
  }
  std::vector<std::uint8_t> GetState() override { return plugin->GetState(Host::StateSide::kController); }
  void SetParameter(std::uint32_t id, double plain) override {
    changes->Add(id, 0, plugin->Controller()->plainParamToNormalized(id, plain));
  }
  void SetBypass(bool on) override { changes->Add(bypassId, 0, on ? 1.0 : 0.0); }
  void Process(const double* input, double* output, int frames) override {
    const auto n = static_cast<std::size_t>(frames);
    Vst3::tresult r;
    if (wide) {
      std::vector<std::vector<double>> in{std::vector<double>(input, input + n)}, out(1);
      r = plugin->Process(in, out, frames, changes.get());
      std::copy(out[0].begin(), out[0].end(), output);
    } else {
      std::vector<std::vector<float>> in{std::vector<float>(input, input + n)}, out(1);
      r = plugin->Process(in, out, frames, changes.get());
      std::copy(out[0].begin(), out[0].end(), output);
    }
    changes->Clear();
    if (r != Vst3::kResultOk) throw ModuleError("process refused");
  }

private:
  std::unique_ptr<Host::Plugin> plugin;
  Host::Ref<Host::ParameterChanges> changes;
  Vst3::ParamID bypassId = 0;
  bool wide = true;
};

class InProcessFactory : public ExpanderFactory {
public:
  std::unique_ptr<MonoExpander> Create() override { return std::make_unique<InProcessExpander>(); }
  std::string Description() const override { return "in-process plug-in"; }
};

struct Scan {
  bool opens = true;
  int channels = 0;
  bool finite = true;
  bool wild = false;  // non-finite, or so large that its square overflows
};

// What decodes before the end or a read error.
Scan Decode(const std::string& path) {
  Scan scan;
  std::unique_ptr<AudioReader> opened;
  try {
    opened = std::make_unique<AudioReader>(path);
  } catch (const FileError&) {
    scan.opens = false;
    return scan;
  }
  AudioReader& reader = *opened;
  scan.channels = reader.Info().channels;
  std::vector<double> block(512 * static_cast<std::size_t>(scan.channels));
  try {
    while (const std::int64_t got = reader.Read(block.data(), 512)) {
      for (std::size_t i = 0; i < static_cast<std::size_t>(got * scan.channels); ++i) {
        scan.finite = scan.finite && std::isfinite(block[i]);
        scan.wild = scan.wild || !(std::fabs(block[i]) <= 1e150);
      }
    }
  } catch (const FileError&) {
  }
  return scan;
}

std::string OutputFolder() {
  static const std::string folder = [] {
    std::string pattern =
        (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/oru-fuzz-XXXXXX");
    ORU_FUZZ_CHECK(mkdtemp(pattern.data()), "no temporary folder");
    return pattern;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static InProcessFactory factory;
  static const InstanceSetup setup;
  static const ExpanderState effective = EffectiveState(factory, setup);
  const int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
  ORU_FUZZ_CHECK(fd >= 0, "memfd_create failed");
  ORU_FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size), "memfd write failed");
  Options options;
  options.inputs = {"/proc/self/fd/" + std::to_string(fd)};
  options.output = OutputFolder() + "/out";
  options.force = true;

  std::vector<FileTask> tasks;
  try {
    tasks = PlanTasks(options);
  } catch (const FileError& e) {
    ORU_FUZZ_CHECK(e.what()[0] != '\0', "refused with no reason");
  } catch (const UsageError& e) {
    ORU_FUZZ_CHECK(e.what()[0] != '\0', "refused with no reason");
  }
  for (const FileTask& task : tasks) {
    const Scan input = Decode(task.input);
    ORU_FUZZ_CHECK(input.channels <= kMaxChannels, "a file with %d channels was planned", input.channels);
    std::atomic<std::int64_t> frames{0};
    const FileReport report = ProcessFile(task, setup, effective, true, factory, frames);
    ORU_FUZZ_CHECK(report.done || !report.error.empty(), "failed with no reason");
#if defined(ORU_FUZZ_PLANT_AUDIO)
    ORU_FUZZ_PLANTED(report.done && report.sampleRate > 96000, "a file above 96 kHz processed");
#endif
    if (!report.done) continue;
    const Scan output = Decode(task.output);
    ORU_FUZZ_CHECK(output.opens, "the output of a successful run does not open as audio");
    ORU_FUZZ_CHECK(output.finite, "non-finite samples written");
  }
  close(fd);
  return 0;
}
