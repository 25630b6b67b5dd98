// The framework's idea of a plug-in, independent of the interface a host
// speaks. It owns the parameter records, presets, channel configurations and
// channel records, the host's identity, the attached editor and PlugLock, the
// recursive lock that keeps processing, parameter changes and state changes
// apart. A binding (VST3) derives from it and supplies the host-facing
// operations; the concrete plug-in derives from the binding and replaces
// ResetDsp, ParamChanged and ProcessBlock.
//
// Nothing here throws into a caller: failures are answered with results.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/ChannelBuffers.h"
#include "framework/ChannelConfig.h"
#include "framework/DelayLine.h"
#include "framework/HostCode.h"
#include "framework/IPluginParameter.h"
#include "framework/MidiMessage.h"
#include "framework/PluginEditor.h"
#include "framework/PluginPreset.h"
#include "framework/StateChunk.h"
#include "framework/TransportInfo.h"
#include "platform/RecursiveLock.h"

constexpr size_t kPluginNameSize = 128;
constexpr int32_t kBindingVst3 = 1;

class IPluginCore {
public:
  // [main thread] channelIO is the channel-configuration text, e.g. "1-1" or "1-1 2-2".
  IPluginCore(int32_t paramCount, const char* channelIO, int32_t presetCount, const char* effect,
              const char* product, const char* vendor, int32_t versionNumber, int32_t uniqueCode,
              int32_t vendorCode, int32_t latencySamples, bool midiIn, bool instrument, int32_t binding);
  IPluginCore(const IPluginCore&) = delete;
  IPluginCore& operator=(const IPluginCore&) = delete;

  // ---- Virtual operations, in this order ----

  // [main thread] deletes the editor first, the lock last.
  virtual ~IPluginCore();
  // [main thread; takes PlugLock] after a new sample rate / block size.
  virtual void ResetDsp();
  // [any thread; takes PlugLock] after parameter `index` changed.
  virtual void ParamChanged(int32_t index);
  // [audio thread, under PlugLock; no allocation] one block; the default copies
  // input i to output i and zero-fills outputs without an input.
  virtual void ProcessBlock(double** inputs, double** outputs, int32_t frames);
  virtual void ProcessBlockSingle(float** inputs, float** outputs, int32_t frames);
  // [main thread] editor window opened / about to close.
  virtual void EditorOpened() {}
  virtual void EditorClosed() {}
  // [main thread; takes PlugLock]
  virtual void ActiveChanged(bool active);
  // [main or audio thread; takes PlugLock; no allocation] the signal path
  // starts again from silence (activation, processing restarted); settings stay.
  virtual void ClearSignalState() {}
  // [audio thread] default forwards to SendMidiMessage.
  virtual void HandleMidiMessage(const MidiMessage& message);
  // [any thread; takes PlugLock] default SerializeParams / UnserializeParams.
  virtual bool WriteState(StateChunk& chunk);
  virtual int32_t ReadState(const StateChunk& chunk, int32_t start);
  // [any thread] whether the little-endian doubles at values (counting `start`
  // doubles in) equal the current parameters within single precision.
  virtual bool MatchesState(const uint8_t* values, int32_t start);
  // [main thread] the host applied a size the plug-in asked for.
  virtual void EditorResized() {}
  // [main thread] after SetHost.
  virtual void HostIdentified() {}
  // [main thread] the host's context menu for a parameter at editor coordinates.
  virtual void ShowHostParamMenu(int32_t index, int32_t x, int32_t y);
  // [main thread; takes PlugLock] set from a normalised value, report exactly
  // that value to the host, then ParamChanged.
  virtual void SetParamFromEditor(int32_t index, double normalized);
  // [main thread] host edit gestures and reports; the binding supplies them.
  virtual void BeginParamEdit(int32_t index);
  virtual void ReportParamEdit(int32_t index, double normalized);
  virtual void EndParamEdit(int32_t index);
  virtual void ReportPresetChange();
  // [audio thread] render and transport queries; the binding supplies them.
  virtual bool IsOfflineRender();
  virtual int32_t SamplePosition();
  virtual double Tempo();
  virtual void TimeSignature(int32_t& numerator, int32_t& denominator);
  virtual void FillTransportInfo(TransportInfo& info);
  // [any thread]
  virtual HostCode GetHostCode() { return hostCode; }
  virtual int32_t BindingKind() { return bindingKind; }
  // [main thread] ask the host for a new editor size; the binding supplies it.
  virtual void ResizeEditor(int32_t width, int32_t height);
  // [main thread; takes PlugLock] hands the editor its values and takes ownership.
  virtual void AttachEditor(PluginEditor* newEditor);
  // [main thread] stores the latency and resizes the bypass delay.
  virtual void SetLatencySamples(int32_t samples);
  // [audio thread] the binding supplies it; the default sends nothing.
  virtual bool SendMidiMessage(const MidiMessage& message);
  // [any thread, caller holds PlugLock or is the only user] plain values to the editor.
  virtual void RefreshEditorValues();
  // [any thread] after a preset was read.
  virtual void PresetRestored() {}
  // [main thread, not processing; allocates] scratch arrays of every channel
  // become `frames` zeros when the size changes.
  virtual void SetMaxBlockSize(int32_t frames);

  // ---- For a binding that drives the core from outside it ----

  // [main thread, not processing; takes PlugLock; allocates] the sample rate and
  // the largest block, then ResetDsp.
  void SetUpProcessing(double rate, int32_t maxFrames);
  // [audio thread] what a host's bypass switch set; the binding chooses PassThrough.
  void SetBypassed(bool on) { bypassed = on; }
  // [any thread] the lock processing, parameter and state changes share.
  RecursiveLock& ProcessingLock() const { return PlugLock; }
  // [main thread, not processing] the channels the binding will connect: main
  // inputs and outputs (one of the channel configurations) and a sidechain key
  // of its own; false for a layout the plug-in does not take. The default
  // takes its configurations without a sidechain.
  virtual bool ArrangeChannels(int32_t inputs, int32_t outputs, int32_t sidechain);
  // [audio thread; no allocation] the sidechain of the next stretch: `count`
  // arrays of `frames` samples; none (count 0) when the host gives no key.
  virtual void AttachSidechainSingle(int32_t count, const float* const* buffers, int32_t frames);
  // [audio thread, under PlugLock] before the first frame of each host block.
  virtual void BlockStarted() {}
  // [main or audio thread; no allocation] the latency the current parameter
  // values call for (the binding reports it to the host).
  virtual int32_t WantedLatency() { return latency; }
  // ProcessBlock runs while bypassed too: the plug-in reads IsBypassed() and
  // keeps its own latency on the dry path.
  bool ProcessesWhileBypassed() const { return ownsBypass; }

  // ---- Parameters, channel configurations, host ----

  int32_t ParamCount() const { return static_cast<int32_t>(params.size()); }
  // The record, or none outside 0..ParamCount()-1.
  IPluginParameter* ParamAt(int32_t index) const;
  // [any thread] whether a channel pair is allowed; a negative count matches any.
  bool LegalIO(int32_t inputs, int32_t outputs) const;
  // [main thread]
  void SetHost(const char* name, int32_t hostVersionNumber);
  static HostCode LookUpHost(const char* name);

  // ---- Presets and state ----

  // [any thread; takes PlugLock] appends every value; false when the chunk cannot grow.
  bool SerializeParams(StateChunk& chunk);
  // [any thread; takes PlugLock] reads every value from `start`; the position
  // after the last, or -1 when the chunk ended early. ParamChanged runs for all.
  int32_t UnserializeParams(const StateChunk& chunk, int32_t start);
  // [main thread] the first uninitialised preset takes the name and current state.
  void CaptureDefaultPreset(const char* name);
  // [any thread; PlugLock taken inside] loads preset `index`, or stores the
  // current state in it when it was never initialised.
  bool RecallPreset(int32_t index);
  // [any thread] "user preset N" with N one above the presets so named.
  void NextUserPresetName(char* out, size_t outSize) const;
  int32_t PresetCount() const { return static_cast<int32_t>(presets.size()); }
  // The preset, or none outside 0..PresetCount()-1.
  const PluginPreset* PresetAt(int32_t index) const;

  // ---- Channel operations (driven by the binding inside its process call) ----

  // [audio thread or while not processing; no allocation]
  void SetInputConnections(int32_t first, int32_t count, bool connected);
  void SetOutputConnections(int32_t first, int32_t count, bool connected);
  void AttachInputs(int32_t first, int32_t count, double* const* buffers);
  void AttachInputsSingle(int32_t first, int32_t count, float* const* buffers, int32_t frames);
  void AttachOutputs(int32_t first, int32_t count, double* const* buffers);
  void AttachOutputsSingle(int32_t first, int32_t count, float* const* buffers);
  // [audio thread, under PlugLock; no allocation] bypass: inputs to outputs
  // (through the delay line when a latency is set); the plug-in's ProcessBlock does not run.
  void PassThrough(int32_t frames);
  void PassThroughSingle(int32_t frames);
  // [audio thread, under PlugLock; no allocation] ProcessBlock on the channel
  // arrays, then the outputs back to the host's float arrays.
  void RunBlockSingle(int32_t frames);
  // [main or audio thread; no allocation]
  void ClearScratch();
  // Frames that may be run without passing the end of a scratch array that a
  // slot points at: `frames`, cut to blockSize in that case.
  int32_t SafeFrameCount(int32_t frames) const;

  // ---- Accessors ----

  const char* EffectName() const { return effectName; }
  const char* ProductName() const { return productName; }
  const char* VendorName() const { return vendorName; }
  int32_t UniqueId() const { return uniqueId; }
  int32_t VendorId() const { return vendorId; }
  int32_t Version() const { return version; }
  int32_t HostVersion() const { return hostVersion; }
  bool IsInstrument() const { return isInstrument; }
  bool TakesMidi() const { return takesMidi; }
  bool IsBypassed() const { return bypassed; }
  double SampleRate() const { return sampleRate; }
  int32_t BlockSize() const { return blockSize; }
  int32_t LatencySamples() const { return latency; }
  PluginEditor* Editor() const { return editor.get(); }
  int32_t ChannelConfigCount() const { return static_cast<int32_t>(channelConfigs.size()); }
  // The pair, or none outside 0..ChannelConfigCount()-1.
  const ChannelConfig* ChannelConfigAt(int32_t i) const {
    return (i >= 0 && i < ChannelConfigCount()) ? &channelConfigs[static_cast<size_t>(i)] : nullptr;
  }
  int32_t InputChannelCount() const { return static_cast<int32_t>(inputChannels.size()); }
  int32_t OutputChannelCount() const { return static_cast<int32_t>(outputChannels.size()); }

protected:
  // Points a channel's slot at its scratch (none while the scratch is empty).
  template <typename Channel>
  static void PointAtScratch(Channel& channel) {
    *channel.slot = channel.scratch.empty() ? nullptr : channel.scratch.data();
  }
  // Output channels' double arrays to their single-precision destinations.
  void ConvertOutputsToSingle(int32_t frames);

  std::vector<ChannelConfig> channelConfigs;
  mutable RecursiveLock PlugLock;
  char effectName[kPluginNameSize] = {};
  char productName[kPluginNameSize] = {};
  char vendorName[kPluginNameSize] = {};
  int32_t uniqueId = 0;
  int32_t vendorId = 0;
  int32_t version = 0;
  int32_t bindingKind = kBindingVst3;
  HostCode hostCode = kHostNotIdentified;
  int32_t hostVersion = 0;
  bool isInstrument = false;
  bool takesMidi = false;
  // Set on the audio thread, read by the host's controller queries without the lock.
  std::atomic<bool> bypassed{false};
  double sampleRate = 44100.0;
  int32_t blockSize = 0;
  int32_t latency = 0;
  // Set by the plug-in's constructor: see ProcessesWhileBypassed.
  bool ownsBypass = false;
  std::vector<std::string> paramGroups;
  std::unique_ptr<PluginEditor> editor;
  std::vector<std::unique_ptr<IPluginParameter>> params;
  std::vector<std::unique_ptr<PluginPreset>> presets;
  std::vector<double*> inputPointers;
  std::vector<double*> outputPointers;
  std::vector<InputChannel> inputChannels;
  std::vector<OutputChannel> outputChannels;
  std::unique_ptr<DelayLine> latencyDelay;
  std::vector<std::string> inputBusLabels;
  std::vector<std::string> outputBusLabels;
};
