/*
 * Runs a gate or ducker as a graph of filters, built twice, for one and for two channels. In each
 * graph the main input goes through a delay line, while the key goes through high-pass, low-pass,
 * level detector, stereo link and gate to become the gain that applyGain puts on the delayed
 * signal. ParamChanged sets both graphs, so either is current when ProcessBlock picks one by
 * channel count. ResetDsp takes over a new sample rate: it sizes the delay, reapplies the
 * settings, reserves buffers and clears history. Nested calls take PlugLock again, so it has to be
 * re-entrant.
 */
#include "gate/OruGate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/IEditor.h"
#include "editor/vst3/IVst3EditorView.h"
#include "gate/GateEditor.h"
#include "gate/GateIdentity.h"
#include "gate/GateParams.h"

namespace P = OruGateParams;

namespace {

// The filters take whole samples per second; the lookahead keeps the fraction.
int32_t WholeRate(double fs) {
  // Written as a negated test so that NaN also ends as 0. The next line is needed because casting
  // a double beyond the int32 range is undefined.
  if (!(fs > 0.0)) return 0;
  if (fs >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(fs);
}

double DbToGain(double db) { return std::pow(10.0, db / 20.0); }

// Mix, Output and Bypass fade over this long.
constexpr double kFadeMs = 5.0;

constexpr char kStateMagic[4] = {'O', 'G', 'A', 'T'};
constexpr int32_t kStateVersion = 1;
// ReadState divides by this to bound the pair count. With sixteen pairs a record is 4 + 4 + 4 + 16
// * 12 = 204 bytes.
constexpr int32_t kStatePairSize = 12;  // uint32 ID, float64 value

}  // namespace

// The list of all filters keeps raw pointers to this object's own members, so a Chain must stay
// where it was built: after a copy or move they would still point into the old one.
OruGate::Chain::Chain(int32_t count)
    : channels(count),
      delayLine(count, 0),
      highPass(count, Oru::BiquadFilter::Shape::HighPass),
      lowPass(count, Oru::BiquadFilter::Shape::LowPass),
      detector(count),
      stereoLink(count),
      gate(count),
      applyGain(count) {
  // Every rate is still 0 here, so the links cannot fail the rate check.
  for (int32_t c = 0; c < count; ++c) {
    mainIn.push_back(std::make_unique<Oru::InPointerFilter>(nullptr, 1, 0, false));
    keyIn.push_back(std::make_unique<Oru::InPointerFilter>(nullptr, 1, 0, false));
    delayLine.SetInputPort(c, mainIn.back().get(), 0);
    highPass.SetInputPort(c, keyIn.back().get(), 0);
    lowPass.SetInputPort(c, &highPass, c);
    detector.SetInputPort(c, &lowPass, c);
    stereoLink.SetInputPort(c, &detector, c);
    gate.SetInputPort(c, &stereoLink, c);
    // applyGain takes its ports in pairs, the gain on the even one and the audio on the odd:
    // channel 1 uses ports 2 and 3.
    applyGain.SetInputPort(2 * c, &gate, c);
    applyGain.SetInputPort(2 * c + 1, &delayLine, c);
  }
  for (auto& f : mainIn) all.push_back(f.get());
  for (auto& f : keyIn) all.push_back(f.get());
  for (Oru::BaseFilter* f : std::initializer_list<Oru::BaseFilter*>{
           &delayLine, &highPass, &lowPass, &detector, &stereoLink, &gate, &applyGain})
    all.push_back(f);
}

// The ramp starts from the present value, so a change in mid-fade makes no jump: at 0.5 on the way
// to 1, a move to 0 over 240 samples steps by -0.5 / 240.
void OruGate::Fade::MoveTo(double to, int32_t samples) {
  // ProcessBlock calls this for bypass on every block; without this test an unchanged target would
  // restart the ramp each time and stretch the fade.
  if (to == target && (left > 0 || value == target)) return;
  target = to;
  if (samples <= 0) {
    Snap();
    return;
  }
  left = samples;
  step = (target - value) / samples;
}

OruGate::OruGate()
    : IVst3Plugin(P::kCount, OruGateIdentity::kChannelIO, P::kPresetCount, OruGateIdentity::kEffectName,
                  OruGateIdentity::kProductName, OruGateIdentity::kVendorName, OruGateIdentity::kVersion,
                  OruGateIdentity::kUniqueId, OruGateIdentity::kVendorId, 0, OruGateIdentity::kTakesMidi,
                  OruGateIdentity::kIsInstrument, OruGateIdentity::kSidechainChannels),
      mono(1),
      stereo(2) {
  ownsBypass = true;
  presetsAsList = true;
  ownStateFormat = true;
  SetInputBusLabel(0, OruGateIdentity::kInputBusName);
  SetOutputBusLabel(0, OruGateIdentity::kOutputBusName);
  SetInputBusLabel(1, OruGateIdentity::kSidechainBusName);
  for (int32_t i = 0; i < P::kCount; ++i) {
    const P::ParamDef& d = P::kParamDefs[i];
    IPluginParameter* p = ParamAt(i);
    if (d.entries != nullptr) {
      p->SetupList(d.name, d.entryCount, static_cast<int32_t>(d.defaultValue));
      for (int32_t e = 0; e < d.entryCount; ++e) p->AddDisplayText(e, d.entries[e]);
    } else {
      p->SetupContinuous(d.name, d.defaultValue, d.minValue, d.maxValue, d.step, d.unit, d.curveExponent);
    }
  }
  ParamAt(P::kRange)->AddDisplayText(static_cast<int32_t>(P::kSilentRange), "-inf");
  AddOutputParameter(P::kGainReductionId, "Gain reduction", "dB", P::kGainReductionFloor, 0.0, 0.0);
  // The editor takes every parameter's value now, the defaults.
  AttachEditor(GateEditor::Build(this, meters));
  SetEditorViewFactory(&IVst3EditorView::Create);

  ResetDsp();
  // Each preset is captured from the live parameters, which are left holding the last one; the
  // loop after this puts the defaults back and passes them to the filters.
  for (const P::Preset& preset : P::kPresets) {
    for (int32_t i = 0; i < P::kCount; ++i) ParamAt(i)->SetClamped(preset.values[i]);
    CaptureDefaultPreset(preset.name);
  }
  for (int32_t i = 0; i < P::kCount; ++i) {
    ParamAt(i)->SetClamped(P::kParamDefs[i].defaultValue);
    ParamChanged(i);
  }
  latency = WantedLatency();
}

OruGate::~OruGate() = default;

int32_t OruGate::LookaheadSamples(double ms) const {
  // Uses the fractional sample rate: 1.5 ms at 44100 Hz is 66.15, giving 66. A NaN or negative
  // product gives 0, and the 1e9 limit keeps the cast within int32.
  const double samples = std::round(ms * 0.001 * sampleRate);
  return samples > 0.0 ? static_cast<int32_t>(std::min(samples, 1e9)) : 0;
}

int32_t OruGate::FadeSamples() const { return std::max(LookaheadSamples(kFadeMs), 1); }

// The dry signal is taken from the delay line too, so the gated, mixed and bypassed outputs all
// lag by the lookahead.
int32_t OruGate::WantedLatency() { return LookaheadSamples(ParamAt(P::kLookahead)->Value()); }

void OruGate::ResetDsp() {
  ScopedLock lock(PlugLock);
  const int32_t rate = WholeRate(sampleRate);
  for (Chain* chain : {&mono, &stereo}) {
    for (Oru::BaseFilter* f : chain->Filters()) {
      f->SetInputSamplingRate(rate);
      f->SetOutputSamplingRate(rate);
    }
    // The limit must be set before the settings, because ApplySetting cuts the lookahead to it. At
    // 48000 Hz it is 480 samples.
    chain->delayLine.SetMaximumDelay(LookaheadSamples(P::kLongestLookahead));
    for (int32_t i = 0; i < P::kCount; ++i) ApplySetting(*chain, i);
  }
  IPluginCore::SetLatencySamples(WantedLatency());
  PrepareBlocks();
  ClearSignalState();
}

void OruGate::PrepareBlocks() {
  // The binding never runs more than blockSize frames at once, so from here on
  // the audio thread finds every buffer it needs.
  if (blockSize <= 0) return;
  for (Chain* chain : {&mono, &stereo})
    for (Oru::BaseFilter* f : chain->Filters()) f->ReserveBlockSize(blockSize);
}

void OruGate::ActiveChanged(bool active) {
  ScopedLock lock(PlugLock);
  // Reserves again on activation, since PrepareBlocks does nothing while blockSize is still 0.
  if (active) PrepareBlocks();
  if (!active) meters.Rest();
}

Vst3::tresult OruGate::setProcessing(Vst3::TBool state) {
  const Vst3::tresult result = IVst3Plugin::setProcessing(state);
  if (state == 0) meters.Rest();
  return result;
}

void OruGate::ClearSignalState() {
  ScopedLock lock(PlugLock);
  for (Chain* chain : {&mono, &stereo}) {
    for (Oru::BaseFilter* f : chain->Filters()) f->ClearHistory();
    chain->delayLine.ResetState();
    chain->highPass.ResetState();
    chain->lowPass.ResetState();
    chain->detector.ResetState();
    chain->gate.ResetState();
  }
  meters.Rest();
  // Targets are written directly and then snapped, so the first block after a clear starts at the
  // parameters' values without a fade. Mix is a percentage: 100 becomes 1.0.
  mixFade.target = ParamAt(P::kMix)->Value() * 0.01;
  outputFade.target = DbToGain(ParamAt(P::kOutput)->Value());
  bypassFade.target = IsBypassed() ? 1.0 : 0.0;
  for (Fade* f : {&mixFade, &outputFade, &bypassFade}) f->Snap();
}

void OruGate::ParamChanged(int32_t index) {
  ScopedLock lock(PlugLock);
  if (index < 0 || index >= P::kCount) return;
  ApplySetting(mono, index);
  ApplySetting(stereo, index);
  // Mix and Output act outside the chains, so a change starts a 5 ms fade here; bypass has no
  // index in this table and is polled in ProcessBlock.
  if (index == P::kMix) mixFade.MoveTo(ParamAt(P::kMix)->Value() * 0.01, FadeSamples());
  if (index == P::kOutput) outputFade.MoveTo(DbToGain(ParamAt(P::kOutput)->Value()), FadeSamples());
}

void OruGate::ApplySetting(Chain& chain, int32_t index) {
  const double v = ParamAt(index)->Value();
  switch (index) {
    case P::kThreshold: chain.gate.SetThreshold(v); break;
    case P::kHysteresis: chain.gate.SetHysteresis(v); break;
    case P::kRange: chain.gate.SetRange(v); break;
    case P::kAttack: chain.gate.SetAttack(v); break;
    case P::kHold: chain.gate.SetHold(v); break;
    case P::kRelease: chain.gate.SetRelease(v); break;
    case P::kLookahead:
      chain.delayLine.SetDelay(std::min<int64_t>(LookaheadSamples(v), chain.delayLine.GetMaximumDelay()));
      break;
    case P::kDetector:
      chain.detector.SetMode(v >= 0.5 ? Oru::LevelDetectorFilter::Mode::Rms
                                      : Oru::LevelDetectorFilter::Mode::Peak);
      break;
    case P::kKeyHighPass: chain.highPass.SetFrequency(v); break;
    case P::kKeyLowPass: chain.lowPass.SetFrequency(v); break;
    case P::kMode:
      chain.gate.SetMode(v >= 0.5 ? Oru::GainGateFilter::Mode::Duck : Oru::GainGateFilter::Mode::Gate);
      break;
    case P::kStereoLink: chain.stereoLink.SetLink(v * 0.01); break;
    default: break;  // Key, Key listen, Mix and Output act in ProcessBlock
  }
}

void OruGate::ProcessBlock(double** inputs, double** outputs, int32_t frames) {
  if (frames <= 0 || inputs == nullptr || outputs == nullptr) return;
  Chain& chain = MainChannelCount() >= 2 ? stereo : mono;
  const int32_t keys = SidechainChannelCount();
  const bool external = ParamAt(P::kKey)->Value() >= 0.5 && keys > 0;
  const bool listen = ParamAt(P::kKeyListen)->Value() >= 0.5;
  for (int32_t c = 0; c < chain.channels; ++c) {
    chain.mainIn[static_cast<size_t>(c)]->SetPointer(inputs[c], inputs[c] ? frames : 0);
    // A mono key drives every channel; a stereo key on a mono gate, its first channel.
    const double* key = external ? SidechainInputs()[std::min(c, keys - 1)] : inputs[c];
    chain.keyIn[static_cast<size_t>(c)]->SetPointer(key, key ? frames : 0);
  }
  // Processing the last filter pulls the whole graph, so the output blocks of lowPass, gate and
  // delayLine read below belong to this block.
  chain.applyGain.Process(frames);

  bypassFade.MoveTo(IsBypassed() ? 1.0 : 0.0, FadeSamples());
  Fade mix = mixFade;
  Fade level = outputFade;
  Fade bypass = bypassFade;
  // The extremes go on from the stored fields, so they can span several calls; ProcessBlock itself
  // never resets them.
  double lowest = blockLowestGain;
  double keyPeak = blockKeyPeak;
  bool open = false;
  for (int32_t c = 0; c < chain.channels; ++c) {
    const double* key = chain.lowPass.GetOutputBlock(c);
    for (int32_t k = 0; k < frames; ++k) {
      const double a = std::fabs(key[k]);
      if (a > keyPeak) keyPeak = a;  // a NaN is no peak
    }
    open = open || chain.gate.IsOpen(c);
  }
  for (int32_t c = 0; c < chain.channels; ++c) {
    // Every channel restarts from the stored fades, so left and right ramp alike; the members move
    // on once, after the loop.
    mix = mixFade;
    level = outputFade;
    bypass = bypassFade;
    const double* gated = chain.applyGain.GetOutputBlock(c);
    const double* dry = chain.delayLine.GetOutputBlock(c);
    const double* key = chain.lowPass.GetOutputBlock(c);
    const double* gain = chain.gate.GetOutputBlock(c);
    double* out = outputs[c];
    if (out == nullptr) continue;
    for (int32_t k = 0; k < frames; ++k) lowest = std::min(lowest, gain[k]);
    // Settled fades, not bypassed: the common block, without per-sample fades.
    if (mix.left == 0 && level.left == 0 && bypass.left == 0 && bypass.value == 0.0 && !listen) {
      const double m = mix.value;
      const double g = level.value;
      for (int32_t k = 0; k < frames; ++k) {
        const double y = (m * gated[k] + (1.0 - m) * dry[k]) * g;
        out[k] = std::isfinite(y) ? y : 0.0;
      }
      continue;
    }
    for (int32_t k = 0; k < frames; ++k) {
      const double m = mix.Next();
      const double g = level.Next();
      const double b = bypass.Next();
      // Listen replaces the mix with the filtered key and skips Output. Full bypass then takes dry
      // outright, since 0 * y would still be NaN if y were. In between, b = 0.25 with dry 0.4 and
      // y 0.8 gives 0.7.
      double y = listen ? key[k] : (m * gated[k] + (1.0 - m) * dry[k]) * g;
      if (b >= 1.0)
        y = dry[k];
      else if (b > 0.0)
        y = b * dry[k] + (1.0 - b) * y;
      // A garbage sample leaves as silence; the filters keep it out of their state.
      out[k] = std::isfinite(y) ? y : 0.0;
    }
  }
  mixFade = mix;
  outputFade = level;
  bypassFade = bypass;
  blockLowestGain = lowest;
  blockKeyPeak = keyPeak;
  // A lowest gain of 0.5 gives about -6 dB; 0 has no logarithm and goes to the -100 floor, and the
  // upper clamp shows a gain above 1 as no reduction.
  const double reduction = std::clamp(lowest > 0.0 ? 20.0 * std::log10(lowest) : P::kGainReductionFloor,
                                      P::kGainReductionFloor, 0.0);
  SetOutputValue(0, reduction);
  const double keyDb = keyPeak > 0.0 ? 20.0 * std::log10(keyPeak) : static_cast<double>(GateMeters::kFloorDb);
  meters.Publish(static_cast<float>(std::clamp(keyDb, static_cast<double>(GateMeters::kFloorDb), 144.0)),
                 static_cast<float>(reduction), open);
}

bool OruGate::WriteState(StateChunk& chunk) {
  ScopedLock lock(PlugLock);
  bool ok = chunk.PutBytes(kStateMagic, 4) && chunk.PutInt32(kStateVersion) && chunk.PutInt32(P::kCount);
  for (int32_t i = 0; i < P::kCount && ok; ++i)
    ok = chunk.PutInt32(i) && chunk.PutDouble(ParamAt(i)->Value());
  return ok;
}

int32_t OruGate::ReadState(const StateChunk& chunk, int32_t start) {
  ScopedLock lock(PlugLock);
  char magic[4] = {};
  int32_t pos = chunk.GetBytes(magic, 4, start);
  if (pos < 0 || !std::equal(magic, magic + 4, kStateMagic)) return -1;
  int32_t storedVersion = 0;
  int32_t count = 0;
  pos = chunk.GetInt32(storedVersion, pos);
  if (pos < 0 || storedVersion != kStateVersion) return -1;
  pos = chunk.GetInt32(count, pos);
  // Dividing the bytes left cannot overflow, as multiplying count by 12 could: 192 bytes left
  // allow 16 pairs, and a count of 17 is refused.
  if (pos < 0 || count < 0 || count > (chunk.Size() - pos) / kStatePairSize) return -1;
  // Everything is read before anything changes, so a refused record changes nothing.
  double values[P::kCount];
  bool present[P::kCount] = {};
  for (int32_t n = 0; n < count; ++n) {
    int32_t id = 0;
    double v = 0.0;
    pos = chunk.GetInt32(id, pos);
    pos = chunk.GetDouble(v, pos);
    if (pos < 0) return -1;
    // As unsigned, a negative ID becomes huge, so one comparison rejects both ends: -1 turns into
    // 4294967295. Unknown IDs and NaN values are skipped, not refused, and a repeated ID keeps its
    // last number.
    const auto u = static_cast<uint32_t>(id);
    if (u >= static_cast<uint32_t>(P::kCount) || std::isnan(v)) continue;
    values[u] = v;
    present[u] = true;
  }
  // Parameters the record lacks keep their present values; stored ones out of range are clamped.
  for (int32_t i = 0; i < P::kCount; ++i)
    if (present[i]) ParamAt(i)->SetClamped(values[i]);
  for (int32_t i = 0; i < P::kCount; ++i) ParamChanged(i);
  return pos;
}
