// oru_host: a small VST3 host for tests and command-line tools. It loads a
// module file as a host would (its own copy of the code, nothing linked in),
// and drives a plug-in through the steps real hosts take:
//
//   auto module = Host::Module::Load(path, &error);        // entry function, GetPluginFactory
//   auto plugin = module->CreatePlugin(0, &error);          // createInstance(IComponent), other interfaces
//   plugin->Initialize();                                    // host context, component handler
//   plugin->SetBusArrangements({kMono}, {kMono});
//   plugin->Setup(48000.0, 512, 32);                         // setupProcessing
//   plugin->SetActive(true); plugin->SetProcessing(true);
//   plugin->Process(in, out, frames, &changes);             // planar float or double channels
//   auto state = plugin->GetState(Host::StateSide::kController);
//   plugin.reset(); module.reset();                         // terminate, release, exit function, unload
//
// A Plugin must go before the Module it came from. Every call answers the
// plug-in's own result code; nothing here throws except where noted.
// The API is shared by the tests and the command-line tool: keep it stable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/HostObjects.h"

namespace Host {

class Plugin;

class Module {
public:
  // Loads the module file (dlopen, or LoadLibraryW on Windows), calls its entry
  // function (ModuleEntry with the library handle, or InitDll) and
  // GetPluginFactory. None, with a reason in *error, when any step fails.
  static std::unique_ptr<Module> Load(const std::string& path, std::string* error = nullptr);
  // Releases the factory, calls the exit function and unloads the file.
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  Vst3::IPluginFactory* Factory() const { return factory.get(); }
  // The factory's newer interfaces; null when it does not offer them.
  Vst3::IPluginFactory2* Factory2() const { return factory2.get(); }
  Vst3::IPluginFactory3* Factory3() const { return factory3.get(); }
  // The address of an exported symbol, or none.
  void* Symbol(const char* name) const;
  const std::string& Path() const { return path; }
  // Result of the entry function.
  bool EntryResult() const { return entryResult; }

  // Creates class `classIndex` (an "Audio Module Class") and gathers its
  // interfaces; none, with a reason in *error, on failure.
  std::unique_ptr<Plugin> CreatePlugin(int classIndex = 0, std::string* error = nullptr);

private:
  Module() = default;
  std::string path;
  void* library = nullptr;
  bool entryResult = false;
  Ref<Vst3::IPluginFactory> factory;
  Ref<Vst3::IPluginFactory2> factory2;
  Ref<Vst3::IPluginFactory3> factory3;
};

// The text hosts print and store for a class ID: its four 32-bit numbers as
// 32 upper-case hex digits, read from the 16 bytes in this platform's order.
std::string ClassIdText(const char* cid);

enum class StateSide { kComponent, kController };

class Plugin {
public:
  // Takes over a component reference (the factory's createInstance result).
  explicit Plugin(Vst3::IComponent* component);
  // Processing off, inactive, terminated, every interface released.
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  Vst3::IComponent* Component() const { return component.get(); }
  Vst3::IAudioProcessor* Processor() const { return processor.get(); }
  // The controller: a separate object when getControllerClassId named one the
  // factory could create, else the component itself.
  Vst3::IEditController* Controller() const { return controller.get(); }
  Vst3::IEditController2* Controller2() const { return controller2.get(); }
  Vst3::IUnitInfo* Units() const { return units.get(); }
  Vst3::IConnectionPoint* Connection() const { return connection.get(); }

  HostApplication& Application() { return *application; }
  ComponentHandler& Handler() { return *handler; }

  // initialize(host context); then setComponentHandler(handler) when it succeeded.
  Vst3::tresult Initialize();
  Vst3::tresult Terminate();
  bool IsInitialized() const { return initialized; }

  Vst3::int32 BusCount(Vst3::MediaType type, Vst3::BusDirection dir) const;
  // The bus's info; false when the plug-in refuses.
  bool BusInfo(Vst3::MediaType type, Vst3::BusDirection dir, Vst3::int32 index, Vst3::BusInfo& info) const;
  Vst3::tresult SetBusArrangements(std::vector<Vst3::SpeakerArrangement> inputs,
                                   std::vector<Vst3::SpeakerArrangement> outputs);
  // setupProcessing with `bits` 32 or 64 (other values are passed on as sample-size codes).
  Vst3::tresult Setup(double sampleRate, Vst3::int32 maxBlock, int bits = 32,
                      Vst3::int32 processMode = Vst3::kRealtime);
  Vst3::tresult SetActive(bool active);
  Vst3::tresult SetProcessing(bool processing);
  // Sample size of the last successful Setup (kSample32 or kSample64).
  Vst3::int32 SampleSize() const { return sampleSize; }

  // One block through one input and one output bus: inputs are read, outputs
  // are resized to `frames` per channel and written. The vector type must match
  // the sample size of the last Setup (float for 32, double for 64); a mismatch
  // answers kInvalidArgument without calling the plug-in.
  Vst3::tresult Process(const std::vector<std::vector<float>>& inputs,
                        std::vector<std::vector<float>>& outputs, Vst3::int32 frames,
                        Vst3::IParameterChanges* changes = nullptr, Vst3::ProcessContext* context = nullptr);
  Vst3::tresult Process(const std::vector<std::vector<double>>& inputs,
                        std::vector<std::vector<double>>& outputs, Vst3::int32 frames,
                        Vst3::IParameterChanges* changes = nullptr, Vst3::ProcessContext* context = nullptr);
  // process() with a record the caller built entirely.
  Vst3::tresult ProcessRaw(Vst3::ProcessData& data);

  // The state the plug-in writes into a fresh stream; *result gets the code.
  std::vector<std::uint8_t> GetState(StateSide side, Vst3::tresult* result = nullptr);
  // The bytes through a fresh stream (component: setState; controller: setState).
  Vst3::tresult SetState(StateSide side, const std::vector<std::uint8_t>& bytes);
  Vst3::tresult SetState(StateSide side, MemoryStream& stream);
  // A project load as hosts do it: component setState, then the controller's
  // setComponentState with the same bytes, then the controller's setState.
  Vst3::tresult LoadProject(const std::vector<std::uint8_t>& componentState,
                            const std::vector<std::uint8_t>& controllerState);

  // Controller conveniences.
  Vst3::int32 ParameterCount() const;
  bool ParameterInfo(Vst3::int32 index, Vst3::ParameterInfo& info) const;
  double Normalized(Vst3::ParamID id) const;
  Vst3::tresult SetNormalized(Vst3::ParamID id, double value);
  // getParamStringByValue as text; empty when refused.
  std::string ValueText(Vst3::ParamID id, double normalized, Vst3::tresult* result = nullptr) const;
  // getParamValueByString; false when refused.
  bool ValueFromText(Vst3::ParamID id, const std::string& text, double& normalized) const;

  // createView(name); empty when the plug-in gives none.
  Ref<Vst3::IPluginView> CreateView(const char* name = Vst3::kEditorViewName);

private:
  friend class Module;
  Ref<Vst3::IComponent> component;
  Ref<Vst3::IAudioProcessor> processor;
  Ref<Vst3::IEditController> controller;
  Ref<Vst3::IEditController2> controller2;
  Ref<Vst3::IUnitInfo> units;
  Ref<Vst3::IConnectionPoint> connection;
  Ref<HostApplication> application;
  Ref<ComponentHandler> handler;
  bool separateController = false;
  bool initialized = false;
  bool active = false;
  bool processing = false;
  Vst3::int32 sampleSize = Vst3::kSample32;
};

}  // namespace Host
