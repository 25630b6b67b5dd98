// IVst3Plugin, component side: construction, initialize/terminate with the
// buses and the host's name, bus arrangements, processing set-up, activation,
// latency and tail.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "framework/vst3/IVst3Plugin.h"
#include "framework/vst3/helpers/Vst3Support.h"

using namespace Vst3;

namespace {

// At 8 bytes a sample, one double buffer of this length takes 512 KiB, so the scratch of two
// sidechain channels stays within 1 MiB.
constexpr int32_t kLargestStretch = 65536;

}  // namespace

// Turns a channel count into an arrangement whose set bits number the same as the channels: 0x103
// has three bits, 0x37 five, 0x3F six. A count outside 1 to 6 gives kEmpty, so callers that need a
// real bus check the count first, as initialize does for the main input.
SpeakerArrangement SpeakerArrangementFor(int32_t channels) {
  switch (channels) {
    case 1: return SpeakerArr::kMono;
    case 2: return SpeakerArr::kStereo;
    case 3: return 0x103;
    case 4: return 0xF00000;
    case 5: return 0x37;
    case 6: return 0x3F;
    default: return SpeakerArr::kEmpty;
  }
}

// Sizes the per-channel tables once from the channel counts the core worked out of channelIO. The
// buses themselves are only added in initialize, which reads the labels stored here, so a label
// set later than that does not reach the bus it was meant for.
IVst3Plugin::IVst3Plugin(int32_t paramCount, const char* channelIO, int32_t presetCount, const char* effect,
                         const char* product, const char* vendor, int32_t versionNumber, int32_t uniqueCode,
                         int32_t vendorCode, int32_t latencySamples, bool midiIn, bool instrument,
                         int32_t sidechain)
    : IPluginCore(paramCount, channelIO, presetCount, effect, product, vendor, versionNumber, uniqueCode,
                  vendorCode, latencySamples, midiIn, instrument, kBindingVst3),
      sidechainChannels(sidechain) {
  const int32_t nIn = InputChannelCount();
  const int32_t nOut = OutputChannelCount();
  SetInputConnections(0, nIn, true);
  SetOutputConnections(0, nOut, true);
  // Without an input there is nothing to delay, so latencyDelay stays null and its users must
  // allow for that.
  if (nIn > 0) latencyDelay = std::make_unique<DelayLine>(nIn, nOut, latency);
  // Must come before the two size casts below: a count of 5 becomes 2 and -1 becomes 0, where a
  // negative count cast to size_t would ask for an enormous array.
  sidechainChannels = std::clamp<int32_t>(sidechainChannels, 0, 2);
  // The plug-in names its main input and output bus (its identity).
  if (sidechainChannels != 0) SetInputBusLabel(1, "Aux Input");
  // Creates the channels but leaves each one empty; SetMaxBlockSize gives them their length.
  sidechainScratch.resize(static_cast<size_t>(sidechainChannels));
  sidechainSlots.assign(static_cast<size_t>(sidechainChannels), nullptr);
  mainChannels = nOut;
  if (isInstrument) {
    // One label per stereo pair, with k counting pairs: 4 outputs give "Output 1" and "Output 2",
    // 5 outputs give three labels. initialize runs the same loop bounds when it adds the buses, so
    // the two have to change together.
    for (int32_t k = 0; 2 * k < nOut; ++k) {
      char label[32];
      std::snprintf(label, sizeof label, "Output %i", static_cast<int>(k + 1));
      SetOutputBusLabel(k, label);
    }
  }
  inSlice64.assign(static_cast<size_t>(nIn), nullptr);
  inSlice32.assign(static_cast<size_t>(nIn), nullptr);
  outSlice64.assign(static_cast<size_t>(nOut), nullptr);
  outSlice32.assign(static_cast<size_t>(nOut), nullptr);
  pendingChanges.resize(kMaxPendingChanges);
}

IVst3Plugin::~IVst3Plugin() = default;

// Answers IUnitInfo itself and leaves every other interface to the base. The cast matters, since
// the IUnitInfo part of the object may sit at another address than the object's start.
tresult IVst3Plugin::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  if (IUnitInfo::kIid.Matches(iid)) {
    *obj = static_cast<IUnitInfo*>(this);
    // The pointer handed out carries its own reference, which the caller gives back with release.
    AddRefObject();
    return kResultOk;
  }
  return SingleComponentEffect::queryInterface(iid, obj);
}

bool IVst3Plugin::isTypeOf(const char* name, bool askBase) const {
  return SameText(name, "IVst3Plugin") || (askBase && SingleComponentEffect::isTypeOf(name, true));
}

// Index 0 is the main input and 1 the sidechain; other indices are ignored. Setting 1 first leaves
// an empty label at 0, and a null text is stored as an empty one.
void IVst3Plugin::SetInputBusLabel(int32_t index, const char* text) {
  if (index < 0 || index > 1) return;
  if (inputBusLabels.size() <= static_cast<size_t>(index))
    inputBusLabels.resize(static_cast<size_t>(index) + 1);
  inputBusLabels[static_cast<size_t>(index)] = text != nullptr ? text : "";
}

// Has no upper limit, unlike the input side, because an instrument has one label per output pair.
void IVst3Plugin::SetOutputBusLabel(int32_t index, const char* text) {
  if (index < 0) return;
  if (outputBusLabels.size() <= static_cast<size_t>(index))
    outputBusLabels.resize(static_cast<size_t>(index) + 1);
  outputBusLabels[static_cast<size_t>(index)] = text != nullptr ? text : "";
}

// Buses and parameters are added only when the base accepts the call, so a repeated initialize
// cannot register them twice. The host name, HostIdentified and the recall of preset 0 run
// whatever the base answered.
tresult IVst3Plugin::initialize(FUnknown* context) {
  return Guarded(kInternalError, [&] {
    const tresult result = SingleComponentEffect::initialize(context);
    // The host's name is taken from every call, also one refused as a repeat.
    if (IHostApplication* app = QueryInterface<IHostApplication>(context)) {
      String128 name{};
      char ascii[128];
      if (app->getName(name) == kResultOk) {
        // Ends the text inside the array even if the host filled all 128 places, before FromUtf16
        // looks for the terminator.
        name[127] = 0;
        FromUtf16(name, ascii, sizeof ascii);
      } else {
        ascii[0] = '\0';
      }
      // A host that fails to give its name is passed on as an empty string.
      SetHost(ascii, 0);
      // Gives back the reference that QueryInterface took.
      app->release();
    }
    if (result == kResultOk) {
      auto label = [](const std::vector<std::string>& labels, size_t i) {
        return i < labels.size() ? labels[i].c_str() : "";
      };
      const int32_t mainIn = InputChannelCount();
      // With no input channels, or more than 6, no main input bus is added.
      if (mainIn >= 1 && mainIn <= 6) AddAudioInput(label(inputBusLabels, 0), SpeakerArrangementFor(mainIn));
      if (!isInstrument) {
        AddAudioOutput(label(outputBusLabels, 0), SpeakerArrangementFor(OutputChannelCount()));
      } else {
        for (int32_t k = 0; 2 * k < OutputChannelCount(); ++k)
          AddAudioOutput(label(outputBusLabels, static_cast<size_t>(k)), SpeakerArr::kStereo);
      }
      // Added after the main input, so that it lands at input index 1, where setBusArrangements
      // looks for it.
      if (sidechainChannels != 0)
        AddAudioInput(label(inputBusLabels, 1), SpeakerArrangementFor(sidechainChannels), kAux, 0);
      if (takesMidi) AddEventInput("MIDI Input", 1);
      RegisterParameters();
    }
    // Comes after SetHost, so the hook can already rely on the host's name.
    HostIdentified();
    if (PresetCount() > 0) RecallPreset(0);
    return result;
  });
}

tresult IVst3Plugin::terminate() {
  return Guarded(kInternalError, [&] {
    // Only forgets the pointers, the views are not released. ShowHostParamMenu and ResizeEditor do
    // nothing once the list is empty.
    views.clear();
    return SingleComponentEffect::terminate();
  });
}

tresult IVst3Plugin::setActive(TBool state) {
  return Guarded(kInternalError, [&] {
    // Publishes a latency change left over from processing before the plug-in hears of the new
    // state.
    CatchUpLatency();
    ActiveChanged(state != 0);
    // An activation starts like a fresh set-up: nothing of an earlier render sounds on.
    if (state != 0) ClearSignalState();
    // Cleared on activation too, so the next setProcessing(true) counts as a start.
    processingOn = false;
    return kResultOk;
  });
}

tresult IVst3Plugin::setProcessing(TBool state) {
  return Guarded(kInternalError, [&] {
    // Only the change from off to on clears the signal; a repeated "on" does not cut what is
    // sounding.
    if (state != 0 && !processingOn) ClearSignalState();
    processingOn = state != 0;
    return kResultOk;
  });
}

tresult IVst3Plugin::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts) {
  return Guarded(kInternalError, [&] {
    SetInputConnections(0, InputChannelCount(), false);
    SetOutputConnections(0, OutputChannelCount(), false);
    // A null array is accepted only together with a count of 0.
    if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr) || numIns < 0 || numOuts < 0)
      return kInvalidArgument;
    // The first bus of each direction is the main one, and a missing bus counts as 0 channels. For
    // inputs of stereo plus mono, nIn is 2 here and nAux below becomes 1.
    const int32_t nIn = numIns > 0 ? ChannelCountOf(inputs[0]) : 0;
    const int32_t nOut = numOuts > 0 ? ChannelCountOf(outputs[0]) : 0;
    if (!LegalIO(nIn, nOut)) return kResultFalse;
    auto label = [](const std::vector<std::string>& labels, size_t i, const char* fallback) {
      return i < labels.size() && !labels[i].empty() ? labels[i].c_str() : fallback;
    };
    // A bus that changes its arrangement keeps its name and whether it is active.
    auto rearrange = [](BusList& list, int32 index, const char* name, BusType type, int32_t channels) {
      auto* bus = static_cast<AudioBus*>(list.At(index));
      // Compares channel counts, not layouts: a different arrangement with the same count keeps
      // the existing bus.
      if (bus == nullptr || ChannelCountOf(bus->Arrangement()) == channels) return;
      const bool wasActive = bus->IsActive();
      auto fresh = std::make_unique<AudioBus>(name, type, type == kMain ? BusInfo::kDefaultActive : 0u,
                                              SpeakerArrangementFor(channels));
      fresh->SetActive(wasActive);
      list.Replace(index, std::move(fresh));
    };
    rearrange(audioInputs, 0, label(inputBusLabels, 0, "Input"), kMain, nIn);
    rearrange(audioOutputs, 0, label(outputBusLabels, 0, "Output"), kMain, nOut);
    if (sidechainChannels == 0) {
      if (numIns != 1) return kResultFalse;
      mainChannels = nOut;
      return kResultOk;
    }
    const int32_t nAux = numIns == 2 ? ChannelCountOf(inputs[1]) : 0;
    if (nAux < 1 || nAux > sidechainChannels) return kResultFalse;
    rearrange(audioInputs, 1, label(inputBusLabels, 1, "Sidechain Input"), kAux, nAux);
    mainChannels = nOut;
    return kResultOk;
  });
}

tresult IVst3Plugin::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

// Clamped before the cast, since -1 as an unsigned value would announce over four billion samples.
uint32 IVst3Plugin::getLatencySamples() { return latency > 0 ? static_cast<uint32>(latency) : 0u; }
uint32 IVst3Plugin::getTailSamples() { return 0; }

tresult IVst3Plugin::setupProcessing(ProcessSetup& setup) {
  return Guarded(kInternalError, [&] {
    if (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64) return kResultFalse;
    // A rate or block size the filters cannot work with is refused before anything changes.
    if (!(std::isfinite(setup.sampleRate) && setup.sampleRate >= 1.0) || setup.maxSamplesPerBlock < 1)
      return kInvalidArgument;
    // A host that sets up while another thread processes gets a late block,
    // never arrays resized under the running one.
    ScopedLock lock(PlugLock);
    // The bypass belongs to the host: set-up leaves it as it was.
    sampleRate = setup.sampleRate;
    try {
      // Longer blocks run in stretches, so an enormous announced maximum
      // costs no more memory than this.
      SetMaxBlockSize(std::min(setup.maxSamplesPerBlock, kLargestStretch));
    } catch (...) {
      return kOutOfMemory;
    }
    // Follows the new rate and block size, so the reset works with both in place.
    ResetDsp();
    // Keeps the host's own figures: an announced maximum of 100000 stays here, while the buffers
    // were sized for 65536.
    processSetup = setup;
    return kResultOk;
  });
}

// The base runs first because blockSize is read right after it. Resizing can move the scratch
// memory, so pointers left in sidechainSlots by an earlier block must not be used until the next
// attach.
void IVst3Plugin::SetMaxBlockSize(int32_t frames) {
  IPluginCore::SetMaxBlockSize(frames);
  for (std::vector<double>& channel : sidechainScratch) channel.assign(static_cast<size_t>(blockSize), 0.0);
}

// Checks the inputs and sidechain but records only the output count; a refusal changes nothing.
bool IVst3Plugin::ArrangeChannels(int32_t inputs, int32_t outputs, int32_t sidechain) {
  if (!LegalIO(inputs, outputs) || sidechain < 0 || sidechain > sidechainChannels) return false;
  mainChannels = outputs;
  return true;
}

// Copies the host's float sidechain into the double scratch buffers and points the slots at them.
// It is all or nothing: one null buffer among the used channels leaves the whole sidechain off.
void IVst3Plugin::AttachSidechainSingle(int32_t count, const float* const* buffers, int32_t frames) {
  // Reset first, so every early return leaves no live channels from the previous block.
  sidechainLive = 0;
  const int32_t used = std::min(count, sidechainChannels);
  if (buffers == nullptr || used <= 0) return;
  for (int32_t c = 0; c < used; ++c)
    if (buffers[c] == nullptr) return;
  for (int32_t c = 0; c < used; ++c) {
    std::vector<double>& scratch = sidechainScratch[static_cast<size_t>(c)];
    // Limits the copy to the scratch length: 512 frames against a scratch of 256 copy 256, and a
    // negative count copies none.
    const int32_t n = std::min<int32_t>(std::max(frames, 0), static_cast<int32_t>(scratch.size()));
    for (int32_t i = 0; i < n; ++i) scratch[static_cast<size_t>(i)] = static_cast<double>(buffers[c][i]);
    sidechainSlots[static_cast<size_t>(c)] = scratch.data();
  }
  sidechainLive = used;
}

// Adopts the latency the plug-in now wants and tells the host only if it differs.
void IVst3Plugin::UpdateLatency() {
  try {
    {
      ScopedLock lock(PlugLock);
      const int32_t wanted = std::max(WantedLatency(), 0);
      if (wanted == latency) return;
      // The qualified call skips this class's own SetLatencySamples, which would notify the host
      // while the lock is held.
      IPluginCore::SetLatencySamples(wanted);
    }
    // Sent after the lock is released, because the host may call back into the plug-in, or wait
    // for a thread that needs the lock, before this returns.
    if (IComponentHandler* handler = ComponentHandler()) handler->restartComponent(kLatencyChanged);
  } catch (...) {
  }
}

void IVst3Plugin::CatchUpLatency() {
  // Reading and clearing in one step means a change flagged meanwhile is kept for the next call.
  if (valuesMovedInProcess.exchange(false)) UpdateLatency();
}

// Must be called before initialize, since RegisterParameters announces the outputs listed by then.
void IVst3Plugin::AddOutputParameter(ParamID id, const char* title, const char* units, double minPlain,
                                     double maxPlain, double defaultPlain) {
  auto p = std::make_unique<OutputParam>();
  p->id = id;
  p->minPlain = minPlain;
  p->maxPlain = maxPlain;
  // For a range of -60 to 0, a default of -15 is stored as 45 / 60 = 0.75. An empty or reversed
  // range gives 0 instead of a division by zero.
  p->normalized =
      maxPlain > minPlain ? std::clamp((defaultPlain - minPlain) / (maxPlain - minPlain), 0.0, 1.0) : 0.0;
  p->pending = false;
  p->title = title != nullptr ? title : "";
  p->units = units != nullptr ? units : "";
  outputParams.push_back(std::move(p));
}

// The slot is the position in the order of AddOutputParameter, not the parameter id. NaN is
// dropped because the clamp would let it through, while an infinite value ends at 0 or 1.
void IVst3Plugin::SetOutputValue(int32_t slot, double plain) {
  if (slot < 0 || slot >= static_cast<int32_t>(outputParams.size()) || std::isnan(plain)) return;
  OutputParam& p = *outputParams[static_cast<size_t>(slot)];
  const double n = p.maxPlain > p.minPlain ? (plain - p.minPlain) / (p.maxPlain - p.minPlain) : 0.0;
  p.normalized = std::clamp(n, 0.0, 1.0);
  // Set last, so the flag is raised only once the new value is stored.
  p.pending = true;
}

// Null means the id is no output parameter, which the controller side uses as its test for meters.
IVst3Plugin::OutputParam* IVst3Plugin::OutputParamById(ParamID id) {
  for (auto& p : outputParams)
    if (p->id == id) return p.get();
  return nullptr;
}

// Notifies the host even when the value is unchanged, and takes no lock itself, unlike
// UpdateLatency.
void IVst3Plugin::SetLatencySamples(int32_t samples) {
  try {
    IPluginCore::SetLatencySamples(samples);
    if (IComponentHandler* handler = ComponentHandler()) handler->restartComponent(kLatencyChanged);
  } catch (...) {
  }
}
