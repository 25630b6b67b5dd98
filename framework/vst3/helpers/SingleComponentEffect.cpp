/*
 * Adds the component and audio processor interfaces to EditController, so that one object with one
 * reference count serves a host as both processor and controller. Buses live in four lists, by
 * media type and direction, and the bus queries reach them through ListOf. The Add methods fill
 * the lists, and terminate clears them before the controller's own shutdown. The processing
 * defaults accept a setup and leave the buffers untouched.
 */
#include "framework/vst3/helpers/SingleComponentEffect.h"

#include "framework/vst3/helpers/Vst3Support.h"

namespace Vst3 {

SingleComponentEffect::SingleComponentEffect() = default;

tresult SingleComponentEffect::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (IComponent::kIid.Matches(iid)) {
    *obj = static_cast<IComponent*>(this);
  } else if (IAudioProcessor::kIid.Matches(iid)) {
    *obj = static_cast<IAudioProcessor*>(this);
  } else {
    // FUnknown goes to the base too, so the object has one identity address. The base call adds
    // its own reference, hence the return before AddRefObject.
    return EditController::queryInterface(iid, obj);
  }
  AddRefObject();
  return kResultOk;
}

tresult SingleComponentEffect::initialize(FUnknown* context) { return EditController::initialize(context); }

tresult SingleComponentEffect::terminate() {
  return Guarded(kInternalError, [&] {
    // Bus pointers returned by the Add methods end here. Empty lists also let a later initialize
    // start over without the old buses.
    RemoveAllBusses();
    return EditController::terminate();
  });
}

// One override answers for both IComponent and IEditController, which declare setState and
// getState with the same signature.
tresult SingleComponentEffect::setState(IBStream*) { return kNotImplemented; }
tresult SingleComponentEffect::getState(IBStream*) { return kNotImplemented; }

tresult SingleComponentEffect::getControllerClassId(TUID) { return kNotImplemented; }
tresult SingleComponentEffect::setIoMode(IoMode) { return kNotImplemented; }

int32 SingleComponentEffect::getBusCount(MediaType type, BusDirection dir) {
  const BusList* list = ListOf(type, dir);
  return list != nullptr ? list->Count() : 0;
}

tresult SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  const BusList* list = ListOf(type, dir);
  const Bus* b = list != nullptr ? list->At(index) : nullptr;
  if (b == nullptr) return kInvalidArgument;
  // A bus does not store its direction, so the one used for the lookup is passed in.
  b->GetInfo(bus, dir);
  return kResultOk;
}

tresult SingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
  BusList* list = ListOf(type, dir);
  Bus* b = list != nullptr ? list->At(index) : nullptr;
  if (b == nullptr) return kInvalidArgument;
  b->SetActive(state != 0);
  return kResultOk;
}

tresult SingleComponentEffect::setActive(TBool) { return kResultOk; }

// Refuses each proposal and leaves the arrangements as they are; the host can read them through
// getBusArrangement.
tresult SingleComponentEffect::setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) {
  return kResultFalse;
}

tresult SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  const BusList* list = ListOf(kAudio, dir);
  // The cast holds because AddAudioInput and AddAudioOutput put AudioBus objects in these lists. A
  // null from At stays null through it and is caught below.
  const auto* bus = list != nullptr ? static_cast<const AudioBus*>(list->At(index)) : nullptr;
  if (bus == nullptr) return kInvalidArgument;
  arr = bus->Arrangement();
  return kResultOk;
}

tresult SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 SingleComponentEffect::getLatencySamples() { return 0; }

tresult SingleComponentEffect::setupProcessing(ProcessSetup& setup) {
  processSetup = setup;
  return kResultOk;
}

tresult SingleComponentEffect::setProcessing(TBool) { return kNotImplemented; }
tresult SingleComponentEffect::process(ProcessData&) { return kResultOk; }
uint32 SingleComponentEffect::getTailSamples() { return 0; }

bool SingleComponentEffect::isTypeOf(const char* name, bool askBase) const {
  return SameText(name, "SingleComponentEffect") || (askBase && EditController::isTypeOf(name, true));
}

AudioBus* SingleComponentEffect::AddAudioInput(const char* name, SpeakerArrangement arr, BusType type,
                                               uint32 flags) {
  return static_cast<AudioBus*>(audioInputs.Add(std::make_unique<AudioBus>(name, type, flags, arr)));
}

AudioBus* SingleComponentEffect::AddAudioOutput(const char* name, SpeakerArrangement arr, BusType type,
                                                uint32 flags) {
  return static_cast<AudioBus*>(audioOutputs.Add(std::make_unique<AudioBus>(name, type, flags, arr)));
}

EventBus* SingleComponentEffect::AddEventInput(const char* name, int32 channels, BusType type, uint32 flags) {
  return static_cast<EventBus*>(eventInputs.Add(std::make_unique<EventBus>(name, type, flags, channels)));
}

void SingleComponentEffect::RemoveAllBusses() {
  audioInputs.Clear();
  audioOutputs.Clear();
  eventInputs.Clear();
  eventOutputs.Clear();
}

BusList* SingleComponentEffect::ListOf(MediaType type, BusDirection dir) {
  // Tests for input and output separately, so a direction outside the two gives null. Callers then
  // report a count of 0 or kInvalidArgument.
  if (type == kAudio) return dir == kInput ? &audioInputs : (dir == kOutput ? &audioOutputs : nullptr);
  if (type == kEvent) return dir == kInput ? &eventInputs : (dir == kOutput ? &eventOutputs : nullptr);
  return nullptr;
}

}  // namespace Vst3
