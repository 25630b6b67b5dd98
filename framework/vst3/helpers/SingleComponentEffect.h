// One object that is at once a host's component, audio processor and edit
// controller. Keeps the bus lists and the host's processing setup; the
// defaults answer like an effect with no buses that does nothing. The
// binding derives from it and replaces what its plug-in needs.
#pragma once

#include <memory>

#include "framework/vst3/helpers/Buses.h"
#include "framework/vst3/helpers/EditController.h"
#include "framework/vst3/sdk/Vst3Processor.h"

namespace Vst3 {

class SingleComponentEffect : public EditController, public IComponent, public IAudioProcessor {
public:
  SingleComponentEffect();
  ~SingleComponentEffect() override = default;

  ORU_FUNKNOWN_METHODS

  // [main thread] IPluginBase, shared by the component and the controller.
  tresult ORU_VST3_CALL initialize(FUnknown* context) override;
  tresult ORU_VST3_CALL terminate() override;
  // [main thread] one state for the component and the controller.
  tresult ORU_VST3_CALL setState(IBStream* state) override;
  tresult ORU_VST3_CALL getState(IBStream* state) override;

  // [main thread] IComponent
  tresult ORU_VST3_CALL getControllerClassId(TUID classId) override;
  tresult ORU_VST3_CALL setIoMode(IoMode mode) override;
  int32 ORU_VST3_CALL getBusCount(MediaType type, BusDirection dir) override;
  tresult ORU_VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
  tresult ORU_VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
  tresult ORU_VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
  tresult ORU_VST3_CALL setActive(TBool state) override;

  // [main thread] IAudioProcessor, except process (audio thread).
  tresult ORU_VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                           SpeakerArrangement* outputs, int32 numOuts) override;
  tresult ORU_VST3_CALL getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
  tresult ORU_VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) override;
  uint32 ORU_VST3_CALL getLatencySamples() override;
  tresult ORU_VST3_CALL setupProcessing(ProcessSetup& setup) override;
  tresult ORU_VST3_CALL setProcessing(TBool state) override;
  // [audio thread; no allocation]
  tresult ORU_VST3_CALL process(ProcessData& data) override;
  uint32 ORU_VST3_CALL getTailSamples() override;

  const char* isA() const override { return "SingleComponentEffect"; }
  bool isTypeOf(const char* name, bool askBase = true) const override;

protected:
  // [main thread; allocates]
  AudioBus* AddAudioInput(const char* name, SpeakerArrangement arr, BusType type = kMain,
                          uint32 flags = BusInfo::kDefaultActive);
  AudioBus* AddAudioOutput(const char* name, SpeakerArrangement arr, BusType type = kMain,
                           uint32 flags = BusInfo::kDefaultActive);
  EventBus* AddEventInput(const char* name, int32 channels = 16, BusType type = kMain,
                          uint32 flags = BusInfo::kDefaultActive);
  void RemoveAllBusses();
  BusList* ListOf(MediaType type, BusDirection dir);

  BusList audioInputs{kAudio, kInput};
  BusList audioOutputs{kAudio, kOutput};
  BusList eventInputs{kEvent, kInput};
  BusList eventOutputs{kEvent, kOutput};
  ProcessSetup processSetup{kRealtime, kSample32, 1024, 44100.0};
};

}  // namespace Vst3
