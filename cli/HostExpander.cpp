#include "cli/HostExpander.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tools/host/Host.h"

#ifndef ORU_BUILT_MODULE
#define ORU_BUILT_MODULE ""
#endif
#ifndef ORU_BUILD_TREE
#define ORU_BUILD_TREE ""
#endif

namespace OruCli {

namespace {

std::string Code(Vst3::tresult r) { return "result " + std::to_string(r); }

// What a host shows for a parameter, read through the controller.
ModuleParameter Describe(Host::Plugin& plugin, const Vst3::ParameterInfo& info) {
  Vst3::IEditController& c = *plugin.Controller();
  ModuleParameter p;
  p.id = info.id;
  p.title = Host::ToString(info.title);
  p.unit = Host::ToString(info.units);
  // The plug-in writes "-" for a value without a unit.
  if (p.unit == "-") p.unit.clear();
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
  return p;
}

class HostMonoExpander : public MonoExpander {
public:
  HostMonoExpander(std::unique_ptr<Host::Plugin> p, std::string where)
      : plugin(std::move(p)), origin(std::move(where)), changes(new Host::ParameterChanges) {
    Check(plugin->Initialize(), "initialize");
    if (!plugin->Controller()) Fail("offers no edit controller");
    Check(plugin->SetBusArrangements({Vst3::SpeakerArr::kMono}, {Vst3::SpeakerArr::kMono}),
          "setBusArrangements(mono, mono)");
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
      plugin->SetProcessing(false);
      plugin->SetActive(false);
    }
  }

  void Prepare(double sampleRate, int maxBlock, bool doublePrecision) override {
    blockLimit = maxBlock;
    doubles = doublePrecision;
    // Files are rendered, not played: offline mode, as a host's bounce does.
    Check(plugin->Setup(sampleRate, maxBlock, doublePrecision ? 64 : 32, Vst3::kOffline), "setupProcessing");
    Check(plugin->SetActive(true), "setActive");
    plugin->SetProcessing(true);  // optional for plug-ins; its answer does not matter
    prepared = true;
    if (!doubles) {
      inF.assign(static_cast<std::size_t>(maxBlock), 0.0f);
      outF.assign(static_cast<std::size_t>(maxBlock), 0.0f);
    }
  }

  void SetState(const std::vector<std::uint8_t>& bytes) override {
    Check(plugin->SetState(Host::StateSide::kController, bytes), "setState");
  }

  std::vector<std::uint8_t> GetState() override {
    Vst3::tresult result = Vst3::kResultFalse;
    std::vector<std::uint8_t> bytes = plugin->GetState(Host::StateSide::kController, &result);
    Check(result, "getState");
    return bytes;
  }

  void SetParameter(std::uint32_t id, double plainValue) override {
    // The plug-in knows its own curve from plain to normalised values.
    changes->Add(id, 0, plugin->Controller()->plainParamToNormalized(id, plainValue));
    pending = true;
  }

  void SetBypass(bool bypassed) override {
    if (!hasBypass) Fail("has no bypass parameter");
    changes->Add(bypassId, 0, bypassed ? 1.0 : 0.0);
    pending = true;
  }

  void Process(const double* input, double* output, int frames) override {
    if (!prepared) Fail("was not prepared");
    if (frames > blockLimit) Fail("block longer than prepared");
    const auto n = static_cast<std::size_t>(frames);
    Vst3::IParameterChanges* queue = pending ? changes.get() : nullptr;
    // The plug-in reads and writes the caller's arrays directly in 64 bits:
    // no copy, no allocation per block.
    Vst3::AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = 1;
    outBus.numChannels = 1;
    Vst3::ProcessData data{};
    data.processMode = Vst3::kOffline;
    data.symbolicSampleSize = doubles ? Vst3::kSample64 : Vst3::kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = queue;
    Vst3::tresult r;
    if (doubles) {
      double* in[1] = {const_cast<double*>(input)};
      double* out[1] = {output};
      inBus.channelBuffers64 = in;
      outBus.channelBuffers64 = out;
      r = plugin->ProcessRaw(data);
    } else {
      // A 32-bit host hands the plug-in floats and takes floats back.
      float* in[1] = {inF.data()};
      float* out[1] = {outF.data()};
      for (std::size_t k = 0; k < n; ++k) inF[k] = static_cast<float>(input[k]);
      inBus.channelBuffers32 = in;
      outBus.channelBuffers32 = out;
      r = plugin->ProcessRaw(data);
      if (r == Vst3::kResultOk)
        for (std::size_t k = 0; k < n; ++k) output[k] = static_cast<double>(outF[k]);
    }
    Check(r, "process");
    if (pending) {
      changes->Clear();
      pending = false;
    }
  }

private:
  [[noreturn]] void Fail(const std::string& what) const { throw ModuleError(origin + ": plug-in " + what); }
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
  std::vector<float> inF, outF;
};

class HostExpanderFactory : public ExpanderFactory {
public:
  HostExpanderFactory(std::unique_ptr<Host::Module> m, int index) : module(std::move(m)), classIndex(index) {
    // Read once from a first instance, as a host lists them when it loads a plug-in.
    auto probe = Create();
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

ModuleSearch ThisProgramSearch(const std::string& moduleName) {
  ModuleSearch search;
  search.moduleName = moduleName;
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) search.executable.assign(exe, static_cast<std::size_t>(n));
  // Compared as real paths: the build folder may have been named through a link.
  if (char* tree = ::realpath(ORU_BUILD_TREE, nullptr)) {
    search.buildTree = tree;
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
  for (Vst3::int32 i = 0; factory && i < factory->countClasses(); ++i) {
    Vst3::PClassInfo info{};
    if (factory->getClassInfo(i, &info) != Vst3::kResultOk) continue;
    if (std::strncmp(info.category, "Audio Module Class", sizeof info.category) == 0 &&
        std::strncmp(info.name, className.c_str(), sizeof info.name) == 0)
      return std::make_unique<HostExpanderFactory>(std::move(module), i);
  }
  throw ModuleError(path + ": the module offers no " + className + " effect");
}

}  // namespace OruCli
