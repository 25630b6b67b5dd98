/*
 * Loads a VST3 module through the platform's dynamic loader, obtains its factory, and wraps a
 * created component in an object that forwards host calls to the interfaces it answered to.
 * Control runs from Module::Load through CreatePlugin to the Plugin methods. Optional interfaces
 * may be null, and calls that depend on one then give kNoInterface, zero, false or an empty value.
 * Three flags, initialized, active and processing, record how far the plug-in has been taken, and
 * its destructor uses them to step back in the opposite order. Plug-in code lives inside the
 * loaded library, so its objects must be released before the library is unloaded.
 */
#include "tools/host/Host.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace Vst3;

namespace Host {
namespace {

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

void* OpenLibrary(const std::string& path, std::string& why) {
#if defined(_WIN32)
  // The length -1 makes the count include the terminating null, so "a.dll" needs 6 units. A count
  // of 0 means the conversion failed; the buffer then holds just a null and LoadLibraryW is given
  // an empty path.
  const int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(units > 0 ? units : 1), L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], units);
  HMODULE h = LoadLibraryW(wide.c_str());
  if (h == nullptr) why = "LoadLibraryW failed with error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(h);
#else
  // RTLD_NOW makes unresolved symbols fail here, where dlerror can explain them, instead of at
  // some later call. RTLD_LOCAL keeps the module's symbols from being used to resolve those of
  // libraries loaded later.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) why = dlerror();
  return h;
#endif
}

// The null check matters beyond avoiding a useless call: with glibc a null handle means
// RTLD_DEFAULT, and dlsym would search the host program itself.
void* FindSymbol(void* library, const char* name) {
  if (library == nullptr) return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

// Accepts null because a Module whose load failed is destroyed too, with no library to close.
void CloseLibrary(void* library) {
  if (library == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

#if defined(_WIN32)
using EntryProc = bool (*)();
const char* const kEntryName = "InitDll";
const char* const kExitName = "ExitDll";
#else
using EntryProc = bool (*)(void*);
const char* const kEntryName = "ModuleEntry";
const char* const kExitName = "ModuleExit";
#endif
using ExitProc = bool (*)();

// Turns a symbol address into a function pointer by copying its bits, since C++ does not guarantee
// a cast between object and function pointers. T must be the exact signature of the export;
// nothing checks that.
template <class T>
T ProcFrom(void* symbol) {
  T proc;
  static_assert(sizeof proc == sizeof symbol, "function and object pointers differ in size");
  std::memcpy(&proc, &symbol, sizeof proc);
  return proc;
}

}  // namespace

// Writes the bytes in the order given by the table. If the first four are 78 56 34 12, the text
// starts with 12345678 on Windows and with 78563412 elsewhere.
std::string ClassIdText(const char* cid) {
  // Plain char may be signed; a byte such as 0x9A would then be negative and index before the
  // digit table.
  const auto* b = reinterpret_cast<const unsigned char*>(cid);
  // Windows keeps the first eight bytes COM-style: l1 little-endian, then
  // the two halves of l2 each little-endian; the rest is big-endian everywhere.
#if defined(_WIN32)
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
#else
  const int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#endif
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int i : order) {
    text += digits[b[i] >> 4];
    text += digits[b[i] & 0x0F];
  }
  return text;
}

// Each early return destroys the half-built Module, and its destructor undoes just the steps that
// succeeded. The entry function has to run before the factory is asked for.
std::unique_ptr<Module> Module::Load(const std::string& file, std::string* error) {
  std::unique_ptr<Module> m(new Module());
  m->path = file;
  std::string why;
  m->library = OpenLibrary(file, why);
  if (m->library == nullptr) {
    SetError(error, "cannot load " + file + ": " + why);
    return nullptr;
  }
  void* entry = m->Symbol(kEntryName);
  if (entry == nullptr) {
    SetError(error, std::string("no ") + kEntryName + " in " + file);
    return nullptr;
  }
#if defined(_WIN32)
  m->entryResult = ProcFrom<EntryProc>(entry)();
#else
  m->entryResult = ProcFrom<EntryProc>(entry)(m->library);
#endif
  // entryResult is still false here, so the destructor skips the exit function and only closes the
  // library.
  if (!m->entryResult) {
    SetError(error, std::string(kEntryName) + " refused");
    return nullptr;
  }
  void* getFactory = m->Symbol("GetPluginFactory");
  if (getFactory == nullptr) {
    SetError(error, "no GetPluginFactory in " + file);
    return nullptr;
  }
  m->factory = Ref<IPluginFactory>(ProcFrom<GetFactoryProc>(getFactory)());
  if (!m->factory) {
    SetError(error, "GetPluginFactory gave none");
    return nullptr;
  }
  // The newer factory interfaces are optional: null results leave the load successful.
  m->factory2 = Query<IPluginFactory2>(m->factory.get());
  m->factory3 = Query<IPluginFactory3>(m->factory.get());
  return m;
}

// The order is fixed: factory references go first because releasing them runs module code, then
// the exit function, then the unload.
Module::~Module() {
  factory3.reset();
  factory2.reset();
  factory.reset();
  // The exit function is paired with an entry function that answered true. A module that does not
  // export one is simply unloaded.
  if (entryResult) {
    if (void* exitProc = Symbol(kExitName)) ProcFrom<ExitProc>(exitProc)();
  }
  CloseLibrary(library);
}

void* Module::Symbol(const char* name) const { return FindSymbol(library, name); }

// Builds the Plugin around the component first, then looks for a separate controller class.
// Failing to get one is not an error: the plug-in keeps whatever controller interfaces the
// component itself offered, possibly none.
std::unique_ptr<Plugin> Module::CreatePlugin(int classIndex, std::string* error) {
  PClassInfo info{};
  if (factory->getClassInfo(classIndex, &info) != kResultOk) {
    SetError(error, "no class " + std::to_string(classIndex));
    return nullptr;
  }
  void* obj = nullptr;
  if (factory->createInstance(info.cid, IComponent::kIid.Data(), &obj) != kResultOk || obj == nullptr) {
    SetError(error, "createInstance refused the component");
    return nullptr;
  }
  auto plugin = std::make_unique<Plugin>(static_cast<IComponent*>(obj));
  TUID controllerId{};
  if (plugin->component->getControllerClassId(controllerId) == kResultOk) {
    void* ctrl = nullptr;
    if (factory->createInstance(controllerId, IEditController::kIid.Data(), &ctrl) == kResultOk &&
        ctrl != nullptr) {
      // The separate object replaces the controller interfaces the constructor took from the
      // component; processor and connection still belong to the component.
      plugin->controller = Ref<IEditController>(static_cast<IEditController*>(ctrl));
      // Tells Initialize and Terminate that the controller needs calls of its own. When one object
      // plays both roles, those calls would reach it twice.
      plugin->separateController = true;
      plugin->controller2 = Query<IEditController2>(plugin->controller.get());
      plugin->units = Query<IUnitInfo>(plugin->controller.get());
    }
  }
  return plugin;
}

// Assumes at first that one object does everything, so each interface is asked of the component
// and stays null where it is not offered.
Plugin::Plugin(IComponent* c)
    : component(c), application(new HostApplication()), handler(new ComponentHandler()) {
  processor = Query<IAudioProcessor>(component.get());
  controller = Query<IEditController>(component.get());
  controller2 = Query<IEditController2>(component.get());
  units = Query<IUnitInfo>(component.get());
  connection = Query<IConnectionPoint>(component.get());
}

// Each step back is taken only if its flag says the matching step forward was made, so destroying
// a Plugin at any stage is allowed. The host's handler and application are members, destroyed
// after this body, and so are still held while the plug-in's interfaces are released.
Plugin::~Plugin() {
  if (processing) SetProcessing(false);
  if (active) SetActive(false);
  if (initialized) Terminate();
  connection.reset();
  units.reset();
  controller2.reset();
  controller.reset();
  processor.reset();
  component.reset();
}

// The controller is touched only once the component has accepted; the answer returned is the
// component's.
tresult Plugin::Initialize() {
  const tresult r = component->initialize(static_cast<IHostApplication*>(application.get()));
  if (r != kResultOk) return r;
  initialized = true;
  if (separateController) controller->initialize(static_cast<IHostApplication*>(application.get()));
  if (controller) controller->setComponentHandler(static_cast<IComponentHandler*>(handler.get()));
  return r;
}

tresult Plugin::Terminate() {
  if (!initialized) return kResultFalse;
  // The handler is detached before either object is terminated, in the reverse of the order used
  // by Initialize.
  if (controller) controller->setComponentHandler(nullptr);
  if (separateController) controller->terminate();
  // Cleared before the call, so the destructor does not terminate a second time whatever the
  // component answers.
  initialized = false;
  return component->terminate();
}

int32 Plugin::BusCount(MediaType type, BusDirection dir) const { return component->getBusCount(type, dir); }

bool Plugin::BusInfo(MediaType type, BusDirection dir, int32 index, Vst3::BusInfo& info) const {
  return component->getBusInfo(type, dir, index, info) == kResultOk;
}

// Bus counts come from the vector sizes, so an empty vector announces no bus in that direction.
// The vectors are local copies, and the caller's own are not exposed to the plug-in.
tresult Plugin::SetBusArrangements(std::vector<SpeakerArrangement> inputs,
                                   std::vector<SpeakerArrangement> outputs) {
  if (!processor) return kNoInterface;
  return processor->setBusArrangements(inputs.data(), static_cast<int32>(inputs.size()), outputs.data(),
                                       static_cast<int32>(outputs.size()));
}

tresult Plugin::Setup(double sampleRate, int32 maxBlock, int bits, int32 processMode) {
  if (!processor) return kNoInterface;
  // 32 and 64 become the VST3 codes, while 16, for instance, goes through as code 16, which lets a
  // caller see how a plug-in treats an unknown size.
  const int32 size = bits == 32 ? kSample32 : (bits == 64 ? kSample64 : bits);
  ProcessSetup setup{processMode, size, maxBlock, sampleRate};
  const tresult r = processor->setupProcessing(setup);
  // A refused setup leaves the earlier size in force, and Process keeps checking against that one.
  if (r == kResultOk) sampleSize = size;
  return r;
}

tresult Plugin::SetActive(bool state) {
  const tresult r = component->setActive(state ? 1 : 0);
  // Records the request and not the answer, so the destructor sends setActive(0) even after a
  // refused activation. SetProcessing treats its flag the same way.
  active = state;
  return r;
}

tresult Plugin::SetProcessing(bool state) {
  if (!processor) return kNoInterface;
  processing = state;
  return processor->setProcessing(state ? 1 : 0);
}

namespace {

template <class T>
tresult ProcessPlanar(IAudioProcessor* processor, int32 sampleSize, const std::vector<std::vector<T>>& inputs,
                      std::vector<std::vector<T>>& outputs, int32 frames, IParameterChanges* changes,
                      ProcessContext* context) {
  constexpr bool wide = sizeof(T) == 8;
  if (processor == nullptr) return kNoInterface;
  // Float vectors after a 64-bit Setup compare true with false and stop here, before the plug-in
  // could read 4-byte samples as 8-byte ones.
  if ((sampleSize == kSample64) != wide) return kInvalidArgument;
  std::vector<T*> in;
  for (const auto& channel : inputs) {
    // A channel longer than the block is fine; a shorter one would be read past its end. With no
    // frames the lengths do not matter.
    if (frames > 0 && channel.size() < static_cast<size_t>(frames)) return kInvalidArgument;
    in.push_back(const_cast<T*>(channel.data()));
  }
  std::vector<T*> out;
  for (auto& channel : outputs) {
    // The caller chooses the channel count through the outer vector. Filling with zeros means
    // samples the plug-in leaves unwritten read as silence, not as the previous block.
    channel.assign(static_cast<size_t>(frames > 0 ? frames : 0), T(0));
    out.push_back(channel.data());
  }
  AudioBusBuffers inBus{};
  inBus.numChannels = static_cast<int32>(in.size());
  AudioBusBuffers outBus{};
  outBus.numChannels = static_cast<int32>(out.size());
  if constexpr (wide) {
    inBus.channelBuffers64 = in.data();
    outBus.channelBuffers64 = out.data();
  } else {
    inBus.channelBuffers32 = in.data();
    outBus.channelBuffers32 = out.data();
  }
  // Fields not assigned below, such as the event lists, stay null.
  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = sampleSize;
  data.numSamples = frames;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputParameterChanges = changes;
  data.processContext = context;
  return processor->process(data);
}

}  // namespace

tresult Plugin::Process(const std::vector<std::vector<float>>& inputs,
                        std::vector<std::vector<float>>& outputs, int32 frames, IParameterChanges* changes,
                        ProcessContext* context) {
  return ProcessPlanar(processor.get(), sampleSize, inputs, outputs, frames, changes, context);
}

tresult Plugin::Process(const std::vector<std::vector<double>>& inputs,
                        std::vector<std::vector<double>>& outputs, int32 frames, IParameterChanges* changes,
                        ProcessContext* context) {
  return ProcessPlanar(processor.get(), sampleSize, inputs, outputs, frames, changes, context);
}

// Skips the sample-size and length checks made by Process, so the record's buffers must already
// match the plug-in's setup.
tresult Plugin::ProcessRaw(ProcessData& data) { return processor ? processor->process(data) : kNoInterface; }

// The stream lives only for this call. After a refusal the bytes written up to that point are
// still returned, so check *result.
std::vector<std::uint8_t> Plugin::GetState(StateSide side, tresult* result) {
  MemoryStream stream;
  const tresult r = side == StateSide::kComponent
                        ? component->getState(&stream)
                        : (controller ? controller->getState(&stream) : kNoInterface);
  if (result != nullptr) *result = r;
  return stream.Bytes();
}

tresult Plugin::SetState(StateSide side, const std::vector<std::uint8_t>& bytes) {
  MemoryStream stream(bytes);
  return SetState(side, stream);
}

// Reading starts at the stream's current position, so a stream that was just written must be
// rewound first.
tresult Plugin::SetState(StateSide side, MemoryStream& stream) {
  if (side == StateSide::kComponent) return component->setState(&stream);
  return controller ? controller->setState(&stream) : kNoInterface;
}

tresult Plugin::LoadProject(const std::vector<std::uint8_t>& componentState,
                            const std::vector<std::uint8_t>& controllerState) {
  const tresult r = SetState(StateSide::kComponent, componentState);
  if (controller) {
    // The controller gets its own stream starting at byte 0, because the component's reads moved
    // the first one.
    MemoryStream again(componentState);
    controller->setComponentState(&again);
    return SetState(StateSide::kController, controllerState);
  }
  return r;
}

int32 Plugin::ParameterCount() const { return controller ? controller->getParameterCount() : 0; }

bool Plugin::ParameterInfo(int32 index, Vst3::ParameterInfo& info) const {
  return controller && controller->getParameterInfo(index, info) == kResultOk;
}

double Plugin::Normalized(ParamID id) const { return controller ? controller->getParamNormalized(id) : 0.0; }

tresult Plugin::SetNormalized(ParamID id, double value) {
  return controller ? controller->setParamNormalized(id, value) : kNoInterface;
}

std::string Plugin::ValueText(ParamID id, double normalized, tresult* result) const {
  String128 text{};
  const tresult r = controller ? controller->getParamStringByValue(id, normalized, text) : kNoInterface;
  if (result != nullptr) *result = r;
  return r == kResultOk ? ToString(text) : std::string();
}

bool Plugin::ValueFromText(ParamID id, const std::string& text, double& normalized) const {
  std::u16string wide = ToUtf16(text);
  // Passes a writable, null-terminated buffer; for empty text, &wide[0] is the terminator itself.
  return controller && controller->getParamValueByString(id, &wide[0], normalized) == kResultOk;
}

Ref<IPluginView> Plugin::CreateView(const char* name) {
  return Ref<IPluginView>(controller ? controller->createView(name) : nullptr);
}

}  // namespace Host
