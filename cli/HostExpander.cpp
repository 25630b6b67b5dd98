/*
 * Runs a VST3 effect through the host library behind the MonoExpander interface.
 * LoadExpanderModule finds the wanted class in a module and wraps it in a factory, which starts
 * one instance to read the parameter list and then creates further instances on demand. An
 * instance takes its channel layout from Arrange, is set up by Prepare and then accepts blocks.
 * Parameter edits made between blocks collect in a queue that goes out with the next one. Failures
 * reach the caller as ModuleError carrying the module's path.
 */
#include "cli/HostExpander.h"

#include <limits.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tools/host/Host.h"

#ifndef ORU_BUILT_MODULE
// The build may define this; the fallback lets the file compile when it does not.
#define ORU_BUILT_MODULE ""
#endif
#ifndef ORU_BUILD_TREE
#define ORU_BUILD_TREE ""
#endif

namespace OruCli {

namespace {

// Puts the numeric result code into the error text.
std::string Code(Vst3::tresult r) { return "result " + std::to_string(r); }

// What a host shows for a parameter, read through the controller.
ModuleParameter Describe(Host::Plugin& plugin, const Vst3::ParameterInfo& info) {
  // Dereferenced without a test, because the constructor of HostMonoExpander has already refused a
  // plug-in without a controller.
  Vst3::IEditController& c = *plugin.Controller();
  ModuleParameter p;
  p.id = info.id;
  p.title = Host::ToString(info.title);
  p.unit = Host::ToString(info.units);
  // The plug-in writes "-" for a value without a unit.
  if (p.unit == "-") p.unit.clear();
  // The controller knows the scale, so the plain limits are found by converting the normalised
  // ends 0 and 1.
  p.minValue = c.normalizedParamToPlain(info.id, 0.0);
  p.maxValue = c.normalizedParamToPlain(info.id, 1.0);
  // A curve may run downwards; the range is the same.
  if (p.maxValue < p.minValue) std::swap(p.minValue, p.maxValue);
  p.defaultValue = c.normalizedParamToPlain(info.id, info.defaultNormalizedValue);
  p.stepCount = info.stepCount;
  p.defaultText = plugin.ValueText(info.id, info.defaultNormalizedValue);
  p.bypass = (info.flags & Vst3::ParameterInfo::kIsBypass) != 0;
  p.programChange = (info.flags & Vst3::ParameterInfo::kIsProgramChange) != 0;
  p.readOnly = (info.flags & Vst3::ParameterInfo::kIsReadOnly) != 0;
  // A short list whose steps have names is set by name.
  if (p.stepCount > 0 && p.stepCount <= 32 && !p.bypass && !p.programChange) {
    // A step count of n means n + 1 values, hence the <=. With 2 steps the texts are read at 0,
    // 0.5 and 1.
    for (int k = 0; k <= p.stepCount; ++k) {
      const std::string text = plugin.ValueText(info.id, static_cast<double>(k) / p.stepCount);
      // Only the first character decides, so "2:1" is no name. The cast is needed because isalpha
      // is undefined for negative values.
      const bool name = !text.empty() && std::isalpha(static_cast<unsigned char>(text[0]));
      if (!name) {
        // A single step without a name discards the whole list, so entries is either empty or
        // holds every step, with entry k belonging to step k.
        p.entries.clear();
        break;
      }
      p.entries.push_back(text);
    }
  }
  return p;
}

// One running instance of the plug-in. Arrange must come before Prepare, which sizes buses and
// buffers from its counts, and Prepare before the first block. The edit queue and the float
// buffers are shared between calls without a lock, so an instance belongs to one thread at a time.
class HostMonoExpander : public MonoExpander {
public:
  HostMonoExpander(std::unique_ptr<Host::Plugin> p, std::string where)
      : plugin(std::move(p)), origin(std::move(where)), changes(new Host::ParameterChanges) {
    // Must succeed before the controller and the parameters are queried. A throw in this
    // constructor still releases the plug-in, since the unique_ptr member already owns it.
    Check(plugin->Initialize(), "initialize");
    if (!plugin->Controller()) Fail("offers no edit controller");
    // Remembers the bypass parameter by its flag, because its ID differs from plug-in to plug-in.
    for (Vst3::int32 i = 0; i < plugin->ParameterCount(); ++i) {
      Vst3::ParameterInfo info{};
      if (plugin->ParameterInfo(i, info) && (info.flags & Vst3::ParameterInfo::kIsBypass)) {
        bypassId = info.id;
        hasBypass = true;
      }
    }
  }

  // The parameters as this instance describes them.
  ParameterList Parameters() const {
    ParameterList list;
    for (Vst3::int32 i = 0; i < plugin->ParameterCount(); ++i) {
      Vst3::ParameterInfo info{};
      if (plugin->ParameterInfo(i, info)) list.push_back(Describe(*plugin, info));
    }
    return list;
  }

  ~HostMonoExpander() override {
    // Processing stops before the plug-in is released (the host library also
    // terminates it).
    if (prepared) {
      // The reverse of the order in Prepare. The flag skips this for an instance that was never
      // fully started.
      plugin->SetProcessing(false);
      plugin->SetActive(false);
    }
  }

  // Only records the counts; the plug-in hears of them in Prepare. A key count of 0 means that no
  // key signal is supplied.
  void Arrange(int mainChannels, int keyChannels) override {
    if (mainChannels < 1 || mainChannels > 2 || keyChannels < 0 || keyChannels > 2)
      Fail("cannot take " + std::to_string(mainChannels) + " channels");
    channels = mainChannels;
    keys = keyChannels;
  }

  void Prepare(double sampleRate, int maxBlock, bool doublePrecision) override {
    auto layout = [](int n) { return n == 2 ? Vst3::SpeakerArr::kStereo : Vst3::SpeakerArr::kMono; };
    const Vst3::SpeakerArrangement main = layout(channels);
    // A module with a key input is arranged with it, active or not.
    std::vector<Vst3::SpeakerArrangement> ins = {main};
    // The key is the second audio input bus, index 1.
    const bool keyBus = plugin->BusCount(Vst3::kAudio, Vst3::kInput) > 1;
    // The arrangement call covers every input bus listed, so a key bus that is present but unused
    // is described as mono rather than with zero channels.
    if (keyBus) ins.push_back(layout(std::max(keys, 1)));
    if (keys > 0 && !keyBus) Fail("has no key input");
    const std::string names = channels == 2 ? "stereo" : "mono";
    Check(plugin->SetBusArrangements(ins, {main}),
          ("setBusArrangements(" + names + ", " + names + ")").c_str());
    // The key bus is switched on only when a key signal will be supplied.
    if (keys > 0)
      Check(plugin->Component()->activateBus(Vst3::kAudio, Vst3::kInput, 1, 1), "activateBus(key)");
    blockLimit = maxBlock;
    doubles = doublePrecision;
    // Files are rendered, not played: offline mode, as a host's bounce does.
    Check(plugin->Setup(sampleRate, maxBlock, doublePrecision ? 64 : 32, Vst3::kOffline), "setupProcessing");
    Check(plugin->SetActive(true), "setActive");
    plugin->SetProcessing(true);  // optional for plug-ins; its answer does not matter
    // Set after the last step that can throw, so ProcessChannels refuses an instance whose setup
    // failed.
    prepared = true;
    // The conversion buffers are allocated here at the largest block size, so that no block has to
    // allocate. In 64-bit mode they stay empty because the caller's arrays are used directly.
    if (!doubles) {
      const auto n = static_cast<std::size_t>(maxBlock);
      inF.assign(static_cast<std::size_t>(channels), std::vector<float>(n, 0.0f));
      outF.assign(static_cast<std::size_t>(channels), std::vector<float>(n, 0.0f));
      keyF.assign(static_cast<std::size_t>(keys), std::vector<float>(n, 0.0f));
    }
  }

  int LatencySamples() override { return static_cast<int>(plugin->Processor()->getLatencySamples()); }

  void SetState(const std::vector<std::uint8_t>& bytes) override {
    Check(plugin->SetState(Host::StateSide::kController, bytes), "setState");
  }

  std::vector<std::uint8_t> GetState() override {
    // Starts as a failure, so a call that does not report a result is not mistaken for success.
    Vst3::tresult result = Vst3::kResultFalse;
    std::vector<std::uint8_t> bytes = plugin->GetState(Host::StateSide::kController, &result);
    Check(result, "getState");
    return bytes;
  }

  void SetParameter(std::uint32_t id, double plainValue) override {
    // The plug-in knows its own curve from plain to normalised values. As a
    // host passes an edit, the controller hears it (and answers the latency
    // it calls for) and the processor gets it with the next block.
    const double normalized = plugin->Controller()->plainParamToNormalized(id, plainValue);
    plugin->Controller()->setParamNormalized(id, normalized);
    // The edit only waits here until the next block, so the processor's sound does not change
    // before then.
    changes->Add(id, 0, normalized);
    pending = true;
  }

  void SetBypass(bool bypassed) override {
    if (!hasBypass) Fail("has no bypass parameter");
    // The values are already normalised, so no conversion through the controller is needed.
    changes->Add(bypassId, 0, bypassed ? 1.0 : 0.0);
    pending = true;
  }

  // Presents the two pointers as one-channel arrays, with no key. It therefore fits only an
  // instance arranged as mono without a key; with more channels, pointers past the single one
  // would be read.
  void Process(const double* input, double* output, int frames) override {
    ProcessChannels(&input, &output, nullptr, frames);
  }

  // input and output must hold one pointer per main channel and key one per key channel; key may
  // be null when there are none. Each array must have at least the given number of frames.
  void ProcessChannels(const double* const* input, double* const* output, const double* const* key,
                       int frames) override {
    if (!prepared) Fail("was not prepared");
    // The float buffers and the plug-in's own setup both rest on this limit. Shorter blocks are
    // fine, such as the last one of a file.
    if (frames > blockLimit) Fail("block longer than prepared");
    const auto n = static_cast<std::size_t>(frames);
    // A null queue tells the plug-in that nothing changed.
    Vst3::IParameterChanges* queue = pending ? changes.get() : nullptr;
    Vst3::AudioBusBuffers inBus[2] = {}, outBus{};
    inBus[0].numChannels = channels;
    inBus[1].numChannels = keys;
    outBus.numChannels = channels;
    Vst3::ProcessData data{};
    data.processMode = Vst3::kOffline;
    data.symbolicSampleSize = doubles ? Vst3::kSample64 : Vst3::kSample32;
    data.numSamples = frames;
    // Without a key the second bus entry is filled in but not announced, so the plug-in sees one
    // input.
    data.numInputs = keys > 0 ? 2 : 1;
    data.numOutputs = 1;
    data.inputs = inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = queue;
    Vst3::tresult r;
    if (doubles) {
      // The plug-in reads and writes the caller's arrays directly in 64 bits:
      // no copy, no allocation per block.
      double *in[2] = {}, *out[2] = {}, *sc[2] = {};
      for (int c = 0; c < channels; ++c) {
        // The VST3 buffer struct has no const form for inputs, so the const is cast away to fill
        // it.
        in[c] = const_cast<double*>(input[c]);
        out[c] = output[c];
      }
      for (int c = 0; c < keys; ++c) sc[c] = const_cast<double*>(key[c]);
      inBus[0].channelBuffers64 = in;
      inBus[1].channelBuffers64 = sc;
      outBus.channelBuffers64 = out;
      r = plugin->ProcessRaw(data);
    } else {
      // A 32-bit host hands the plug-in floats and takes floats back.
      float *in[2] = {}, *out[2] = {}, *sc[2] = {};
      for (int c = 0; c < channels; ++c) {
        const auto u = static_cast<std::size_t>(c);
        // Narrowing to float rounds each sample, which is the precision a 32-bit host would
        // deliver.
        for (std::size_t k = 0; k < n; ++k) inF[u][k] = static_cast<float>(input[c][k]);
        in[c] = inF[u].data();
        out[c] = outF[u].data();
      }
      for (int c = 0; c < keys; ++c) {
        const auto u = static_cast<std::size_t>(c);
        for (std::size_t k = 0; k < n; ++k) keyF[u][k] = static_cast<float>(key[c][k]);
        sc[c] = keyF[u].data();
      }
      inBus[0].channelBuffers32 = in;
      inBus[1].channelBuffers32 = sc;
      outBus.channelBuffers32 = out;
      r = plugin->ProcessRaw(data);
      // The result is copied back only on success, so in 32-bit mode a failed block leaves the
      // caller's output as it was.
      if (r == Vst3::kResultOk)
        for (int c = 0; c < channels; ++c)
          for (std::size_t k = 0; k < n; ++k)
            output[c][k] = static_cast<double>(outF[static_cast<std::size_t>(c)][k]);
    }
    Check(r, "process");
    // The delivered edits are dropped so that the next block does not repeat them. A failed block
    // throws above, which leaves them queued.
    if (pending) {
      changes->Clear();
      pending = false;
    }
  }

private:
  [[noreturn]] void Fail(const std::string& what) const { throw ModuleError(origin + ": plug-in " + what); }
  // Anything but kResultOk counts as failure, including kResultFalse. call is the name shown in
  // the message.
  void Check(Vst3::tresult r, const char* call) const {
    if (r != Vst3::kResultOk) Fail(std::string(call) + " failed (" + Code(r) + ")");
  }

  std::unique_ptr<Host::Plugin> plugin;
  std::string origin;
  Host::Ref<Host::ParameterChanges> changes;
  bool pending = false;
  Vst3::ParamID bypassId = 0;
  bool hasBypass = false;
  bool prepared = false;
  bool doubles = true;
  int blockLimit = 0;
  int channels = 1, keys = 0;
  std::vector<std::vector<float>> inF, outF, keyF;
};

// Owns the loaded module and the index of the chosen class within it.
class HostExpanderFactory : public ExpanderFactory {
public:
  HostExpanderFactory(std::unique_ptr<Host::Module> m, int index) : module(std::move(m)), classIndex(index) {
    // Read once from a first instance, as a host lists them when it loads a plug-in.
    auto probe = Create();
    // The cast holds because Create makes no other type. The list is copied out before the probe
    // is destroyed at the end of the constructor.
    parameters = static_cast<HostMonoExpander&>(*probe).Parameters();
  }

  std::unique_ptr<MonoExpander> Create() override {
    std::unique_ptr<Host::Plugin> plugin;
    std::string error;
    {
      // Construction is serialised in the module too; this keeps the host side simple.
      std::lock_guard<std::mutex> guard(lock);
      plugin = module->CreatePlugin(classIndex, &error);
    }
    if (!plugin) throw ModuleError(module->Path() + ": cannot create the plug-in: " + error);
    return std::make_unique<HostMonoExpander>(std::move(plugin), module->Path());
  }

  std::string Description() const override { return module->Path(); }
  ParameterList Parameters() const override { return parameters; }

private:
  std::unique_ptr<Host::Module> module;
  int classIndex;
  std::mutex lock;
  ParameterList parameters;
};

}  // namespace

// Gathers the places a search for the module can start from, without looking for the module
// itself. A place that cannot be determined leaves its field as it was, and nothing is thrown.
ModuleSearch ThisProgramSearch(const std::string& moduleName) {
  ModuleSearch search;
  search.moduleName = moduleName;
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink does not terminate the text, so the returned length is used.
  if (n > 0) search.executable.assign(exe, static_cast<std::size_t>(n));
  // Compared as real paths: the build folder may have been named through a link.
  if (char* tree = ::realpath(ORU_BUILD_TREE, nullptr)) {
    search.buildTree = tree;
    // With a null buffer, realpath allocates the result by malloc, so it is released with free
    // after the copy.
    std::free(tree);
  }
  search.builtModule = ORU_BUILT_MODULE;
  if (const char* home = std::getenv("HOME")) search.home = home;
  return search;
}

std::unique_ptr<ExpanderFactory> LoadExpanderModule(const std::string& path, const std::string& className) {
  std::string error;
  std::unique_ptr<Host::Module> module = Host::Module::Load(path, &error);
  if (!module) throw ModuleError(path + ": cannot load module: " + error);
  Vst3::IPluginFactory* factory = module->Factory();
  // A null factory skips the loop and ends in the same error as a module without the class.
  for (Vst3::int32 i = 0; factory && i < factory->countClasses(); ++i) {
    Vst3::PClassInfo info{};
    if (factory->getClassInfo(i, &info) != Vst3::kResultOk) continue;
    // The comparisons stop at the field's size, since a completely filled field may lack a
    // terminator. The first class that matches both category and name is taken, and the module
    // then moves into its factory.
    if (std::strncmp(info.category, "Audio Module Class", sizeof info.category) == 0 &&
        std::strncmp(info.name, className.c_str(), sizeof info.name) == 0)
      return std::make_unique<HostExpanderFactory>(std::move(module), i);
  }
  throw ModuleError(path + ": the module offers no " + className + " effect");
}

}  // namespace OruCli
