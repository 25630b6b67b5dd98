// IVst3Plugin: a plug-in built on IPluginCore, speaking VST3 as one object that
// is the host's component, audio processor and edit controller at once, plus
// IUnitInfo for its units and program list. The concrete plug-in derives from
// it; the module's factory creates it (Vst3Module.cpp).
//
// The adapter is split by concern: Vst3Component.cpp (construction, set-up,
// buses, activation), Vst3Processing.cpp (process, saved state, transport),
// Vst3Controller.cpp (parameters toward the host, gestures, views),
// Vst3Units.cpp (units and program list). Every host-facing method catches
// everything; none throws into the host.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "framework/IPluginCore.h"
#include "framework/vst3/helpers/SingleComponentEffect.h"
#include "framework/vst3/sdk/Vst3.h"

namespace Vst3 {
class CPluginView;
}

class IVst3Plugin;
// Makes the view createView("editor") answers; the editor library supplies it.
using EditorViewFactory = Vst3::CPluginView* (*)(IVst3Plugin* plug);

// Host parameter IDs beside the plug-in's own (whose IDs are their indexes).
constexpr Vst3::ParamID BypassParamId = 0x62706173;  // "bpas"
constexpr Vst3::ParamID PresetParamId = 0x70727374;  // "prst"

// The speaker mask for 1..6 channels; 0 for any other count.
Vst3::SpeakerArrangement SpeakerArrangementFor(int32_t channels);

class IVst3Plugin : public IPluginCore, public Vst3::IUnitInfo, public Vst3::SingleComponentEffect {
public:
  // [main thread] the IPluginCore arguments, then the channel count of an
  // auxiliary input bus (0: none; 1 or 2: mono or stereo, inactive until the
  // host activates it). channelIO describes the main buses alone.
  IVst3Plugin(int32_t paramCount, const char* channelIO, int32_t presetCount, const char* effect,
              const char* product, const char* vendor, int32_t versionNumber, int32_t uniqueCode,
              int32_t vendorCode, int32_t latencySamples, bool midiIn, bool instrument, int32_t sidechain);
  ~IVst3Plugin() override;

  ORU_FUNKNOWN_METHODS

  // ---- IPluginBase / IComponent [main thread] ----
  Vst3::tresult ORU_VST3_CALL initialize(Vst3::FUnknown* context) override;
  Vst3::tresult ORU_VST3_CALL terminate() override;
  Vst3::tresult ORU_VST3_CALL setActive(Vst3::TBool state) override;
  // Component and controller share one state: the 44-byte chunk and bypass word.
  // A successful load tells the host to read the values again
  // (restartComponent(kParamValuesChanged) on the calling thread).
  Vst3::tresult ORU_VST3_CALL setState(Vst3::IBStream* state) override;
  Vst3::tresult ORU_VST3_CALL getState(Vst3::IBStream* state) override;
  // The component's state handed to the controller: the same load as setState.
  Vst3::tresult ORU_VST3_CALL setComponentState(Vst3::IBStream* state) override;

  // ---- IAudioProcessor [main thread, not processing; set-up takes PlugLock] ----
  Vst3::tresult ORU_VST3_CALL setBusArrangements(Vst3::SpeakerArrangement* inputs, Vst3::int32 numIns,
                                                 Vst3::SpeakerArrangement* outputs,
                                                 Vst3::int32 numOuts) override;
  Vst3::tresult ORU_VST3_CALL canProcessSampleSize(Vst3::int32 symbolicSampleSize) override;
  Vst3::uint32 ORU_VST3_CALL getLatencySamples() override;
  Vst3::tresult ORU_VST3_CALL setupProcessing(Vst3::ProcessSetup& setup) override;
  Vst3::uint32 ORU_VST3_CALL getTailSamples() override;
  // [main or audio thread; no allocation] restarting clears the signal history.
  Vst3::tresult ORU_VST3_CALL setProcessing(Vst3::TBool state) override;
  // [audio thread; takes PlugLock; no allocation] every parameter point applies
  // at its sample offset: the block runs in pieces between the points.
  Vst3::tresult ORU_VST3_CALL process(Vst3::ProcessData& data) override;

  // ---- IEditController [main thread; value queries take no lock] ----
  Vst3::tresult ORU_VST3_CALL getParamStringByValue(Vst3::ParamID id, Vst3::ParamValue valueNormalized,
                                                    Vst3::String128 string) override;
  Vst3::tresult ORU_VST3_CALL getParamValueByString(Vst3::ParamID id, Vst3::char16* string,
                                                    Vst3::ParamValue& valueNormalized) override;
  Vst3::ParamValue ORU_VST3_CALL normalizedParamToPlain(Vst3::ParamID id,
                                                        Vst3::ParamValue valueNormalized) override;
  Vst3::ParamValue ORU_VST3_CALL plainParamToNormalized(Vst3::ParamID id,
                                                        Vst3::ParamValue plainValue) override;
  Vst3::ParamValue ORU_VST3_CALL getParamNormalized(Vst3::ParamID id) override;
  Vst3::tresult ORU_VST3_CALL setParamNormalized(Vst3::ParamID id, Vst3::ParamValue value) override;
  Vst3::IPluginView* ORU_VST3_CALL createView(Vst3::FIDString name) override;

  // ---- IUnitInfo [main thread] ----
  Vst3::int32 ORU_VST3_CALL getUnitCount() override;
  Vst3::tresult ORU_VST3_CALL getUnitInfo(Vst3::int32 unitIndex, Vst3::UnitInfo& info) override;
  Vst3::int32 ORU_VST3_CALL getProgramListCount() override;
  Vst3::tresult ORU_VST3_CALL getProgramListInfo(Vst3::int32 listIndex, Vst3::ProgramListInfo& info) override;
  Vst3::tresult ORU_VST3_CALL getProgramName(Vst3::ProgramListID listId, Vst3::int32 programIndex,
                                             Vst3::String128 name) override;
  Vst3::tresult ORU_VST3_CALL getProgramInfo(Vst3::ProgramListID listId, Vst3::int32 programIndex,
                                             Vst3::CString attributeId,
                                             Vst3::String128 attributeValue) override;
  Vst3::tresult ORU_VST3_CALL hasProgramPitchNames(Vst3::ProgramListID listId,
                                                   Vst3::int32 programIndex) override;
  Vst3::tresult ORU_VST3_CALL getProgramPitchName(Vst3::ProgramListID listId, Vst3::int32 programIndex,
                                                  Vst3::int16 midiPitch, Vst3::String128 name) override;
  Vst3::UnitID ORU_VST3_CALL getSelectedUnit() override;
  Vst3::tresult ORU_VST3_CALL selectUnit(Vst3::UnitID unitId) override;
  Vst3::tresult ORU_VST3_CALL getUnitByBus(Vst3::MediaType type, Vst3::BusDirection dir, Vst3::int32 busIndex,
                                           Vst3::int32 channel, Vst3::UnitID& unitId) override;
  Vst3::tresult ORU_VST3_CALL setUnitProgramData(Vst3::int32 listOrUnitId, Vst3::int32 programIndex,
                                                 Vst3::IBStream* data) override;

  // ---- IPluginCore operations the binding supplies ----
  // [main thread]
  void ShowHostParamMenu(int32_t index, int32_t x, int32_t y) override;
  void BeginParamEdit(int32_t index) override;
  void ReportParamEdit(int32_t index, double normalized) override;
  void EndParamEdit(int32_t index) override;
  void ResizeEditor(int32_t width, int32_t height) override;
  void ReportPresetChange() override {}
  // [audio thread] answers from the last block's context.
  bool IsOfflineRender() override;
  int32_t SamplePosition() override;
  double Tempo() override;
  void TimeSignature(int32_t& numerator, int32_t& denominator) override;
  void FillTransportInfo(TransportInfo& info) override;
  // [main thread]
  void SetLatencySamples(int32_t samples) override;
  // [audio thread] the binding sends no MIDI to the host.
  bool SendMidiMessage(const MidiMessage&) override { return false; }

  // ---- Buses, latency and output parameters as the plug-in sees them ----
  // [audio thread, inside ProcessBlock] channels of the main buses as arranged.
  int32_t MainChannelCount() const { return mainChannels; }
  // [audio thread, inside ProcessBlock] the auxiliary input of the current
  // stretch: its channel count (0 when the bus is absent, inactive or unusable)
  // and its arrays of doubles.
  int32_t SidechainChannelCount() const { return sidechainLive; }
  double* const* SidechainInputs() const { return sidechainSlots.data(); }
  // WantedLatency: the binding compares it with the reported latency after a
  // value set through the controller and after a state load, and tells the
  // host when it moved.

  // ---- For another binding driving the same plug-in [see IPluginCore] ----
  // The main buses as setBusArrangements sets them, the sidechain as the
  // auxiliary bus of a stretch.
  bool ArrangeChannels(int32_t inputs, int32_t outputs, int32_t sidechain) override;
  void AttachSidechainSingle(int32_t count, const float* const* buffers, int32_t frames) override;
  // The channels' scratch and the sidechain's.
  void SetMaxBlockSize(int32_t frames) override;

  // ---- Editor views [main thread] ----
  // Without a factory createView gives none.
  void SetEditorViewFactory(EditorViewFactory factory) { viewFactory = factory; }
  void AddView(Vst3::CPluginView* view);
  void RemoveView(Vst3::CPluginView* view);
  int32_t ViewCount() const { return static_cast<int32_t>(views.size()); }
  Vst3::CPluginView* ViewAt(int32_t i) const;
  // [main thread; takes PlugLock] the editor's window inside the host's parent
  // (only when openWindow), then EditorOpened; false without an editor.
  bool OpenEditorView(void* parent, bool openWindow);
  // [main thread; takes PlugLock] EditorClosed, then the window goes.
  void CloseEditorView();
  bool HasEditor() const { return Editor() != nullptr; }
  int32_t EditorWidth() const;
  int32_t EditorHeight() const;

  const char* isA() const override { return "IVst3Plugin"; }
  bool isTypeOf(const char* name, bool askBase = true) const override;

protected:
  // [main thread; allocates]
  void SetInputBusLabel(int32_t index, const char* text);
  void SetOutputBusLabel(int32_t index, const char* text);
  // [main thread, before initialize; allocates] a read-only parameter the
  // plug-in reports to the host (outputParameterChanges, once per block);
  // its slot is the order of declaration.
  void AddOutputParameter(Vst3::ParamID id, const char* title, const char* units, double minPlain,
                          double maxPlain, double defaultPlain);
  // [audio thread; no allocation] the plain value sent at the end of this block.
  void SetOutputValue(int32_t slot, double plain);
  // [main thread; takes PlugLock] if the wanted latency differs from the
  // reported one: store it and restart the host's view of it.
  void UpdateLatency();
  // [main thread] UpdateLatency when a block changed a parameter since the
  // last look: process never restarts the component itself, so the next
  // main-thread call the host makes (the values it hands back, activation,
  // getState) tells it.
  void CatchUpLatency();

  // Set by the plug-in's constructor (and ownsBypass, in IPluginCore):
  // the preset parameter is a list of the preset names, with the program
  // list counted.
  bool presetsAsList = false;
  // The state is what WriteState writes followed by the bypass word; loading
  // reads the stream to its end (bounded) and ReadState answers the position
  // after its record, or -1 for a record it refuses whole.
  bool ownStateFormat = false;

  int32_t sidechainChannels;
  bool sidechainActive = false;
  bool processingOn = false;
  Vst3::ProcessContext processContext{};
  std::vector<Vst3::CPluginView*> views;
  EditorViewFactory viewFactory = nullptr;

private:
  struct OutputParam {
    Vst3::ParamID id;
    double minPlain;
    double maxPlain;
    std::atomic<double> normalized;
    bool pending;
    std::string title;
    std::string units;
  };
  // One parameter point of the current block.
  struct PendingChange {
    int32_t offset;  // clamped into 0..numSamples
    int32_t order;   // position in the host's queues, so equal offsets keep it
    Vst3::ParamID id;
    double value;
  };
  // Points beyond this many in one block: each queue gives only its last point.
  static constexpr int32_t kMaxPendingChanges = 4096;

  void RegisterParameters();
  // [audio thread; no allocation] the block's points, sorted by offset.
  void GatherParameterChanges(Vst3::IParameterChanges* changes, int32_t frames);
  void ApplyChange(Vst3::ParamID id, double value);
  // [main thread; takes PlugLock] setState and setComponentState; the restart
  // is sent after the lock is released.
  Vst3::tresult LoadState(Vst3::IBStream* state);
  // Note events as MIDI messages to HandleMidiMessage (plug-ins that take MIDI only).
  void ForwardEvents(Vst3::IEventList* events);
  // One stretch of at most blockSize frames, starting `offset` frames into the host's arrays.
  void ConnectBuffers(const Vst3::ProcessData& data, int32_t offset, int32_t frames);
  void RunFrames(bool wide, int32_t frames);
  // Zeros every output array of the block in the block's own sample size.
  static void SilenceOutputs(const Vst3::ProcessData& data);
  bool IsPluginParam(Vst3::ParamID id) const { return id < static_cast<Vst3::ParamID>(ParamCount()); }
  OutputParam* OutputParamById(Vst3::ParamID id);
  // The preset a normalised value of the preset parameter selects.
  int32_t PresetIndexOf(double normalized) const;
  // [audio thread] the auxiliary bus of the current stretch.
  void ConnectSidechain(const Vst3::ProcessData& data, int32_t offset, int32_t frames);
  void SendOutputValues(Vst3::ProcessData& data);
  // ownStateFormat's load; the restart flags to send, or -1 when refused.
  Vst3::tresult LoadOwnState(Vst3::IBStream* state, int32_t& restartFlags);

  // Host channel pointers moved to the current stretch; sized at construction.
  std::vector<double*> inSlice64;
  std::vector<float*> inSlice32;
  std::vector<double*> outSlice64;
  std::vector<float*> outSlice32;
  // Sized at construction, never grown on the audio thread.
  std::vector<PendingChange> pendingChanges;
  int32_t pendingCount = 0;
  // The bypass value the controller answers: what the host set through
  // setParamNormalized, or what the last block or state load switched to.
  std::atomic<double> bypassShown{0.0};
  // A block changed a parameter (or recalled a preset); the latency may have moved.
  std::atomic<bool> valuesMovedInProcess{false};
  int32_t mainChannels = 0;
  int32_t sidechainLive = 0;
  // Widened single-precision sidechain samples, blockSize per channel.
  std::vector<std::vector<double>> sidechainScratch;
  std::vector<double*> sidechainSlots;
  std::vector<std::unique_ptr<OutputParam>> outputParams;
};
