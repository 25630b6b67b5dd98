/*
 * Carries the host-independent half of a plug-in: parameters, presets, channel routing and bypass.
 * The constructor parses the channel text and fixes the channel arrays; a binding then sets the
 * block size, marks channels connected, attaches the host's buffers and runs the block or passes
 * it through. Audio is reached through each channel's slot, which holds a host buffer or the
 * channel's own scratch. Single-precision input is widened into scratch, processed in double and
 * narrowed at the end. Loading parameters and editing them from the editor both take PlugLock and
 * end in ParamChanged.
 */
#include "framework/IPluginCore.h"
#include "framework/FixedText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ORU_HAVE_SSE2 1
#endif

namespace {

// Reads an integer the way "%d" does (leading blanks, optional sign, digits),
// saturating instead of overflowing. Returns the position after it, or none.
const char* ReadInt(const char* p, int32_t& out) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (*p < '0' || *p > '9') return nullptr;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Once v is above INT32_MAX further digits are read but not added, so the 64-bit value cannot
    // overflow: 99999999999 stops at 9999999999 and is clamped to 2147483647.
    if (v <= INT32_MAX) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  out = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  return p;
}

// One "in-out" pair; a part that does not match leaves its count at 0.
ChannelConfig ParsePair(const char* p) {
  ChannelConfig config;
  int32_t v = 0;
  p = ReadInt(p, v);
  if (!p) return config;
  config.inputs = v;
  // "1-2" gives 1 and 2, "2" gives 2 and 0, and a text that does not start with a number gives 0
  // and 0.
  if (*p != '-') return config;
  if (ReadInt(p + 1, v)) config.outputs = v;
  return config;
}

// Exact widening, and narrowing rounded to the nearest float (the current
// rounding mode, as a plain conversion does), four samples at a time where SSE2 is there.
void WidenSamples(const float* from, double* to, size_t n) {
  size_t k = 0;
#if ORU_HAVE_SSE2
  for (; k + 4 <= n; k += 4) {
    const __m128 v = _mm_loadu_ps(from + k);
    _mm_storeu_pd(to + k, _mm_cvtps_pd(v));
    // The conversion widens just the lower two floats, so the upper two are moved down for the
    // second store.
    _mm_storeu_pd(to + k + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
  }
#endif
  // Takes what the four-wide loop left: with n = 10 that loop does 8 samples and this one the last
  // 2. Without SSE2 it does the whole array.
  for (; k < n; ++k) to[k] = static_cast<double>(from[k]);
}

// Values beyond the float range saturate at its ends instead of becoming
// infinite (a gain above unity can lift a loud float input past them).
void NarrowSamples(const double* from, float* to, size_t n) {
  constexpr double kMax = std::numeric_limits<float>::max();
  size_t k = 0;
#if ORU_HAVE_SSE2
  const __m128d hi = _mm_set1_pd(kMax), lo = _mm_set1_pd(-kMax);
  for (; k + 4 <= n; k += 4) {
    // The limits are applied while the values are still doubles; after the conversion a value too
    // large would already be infinite.
    const __m128 low = _mm_cvtpd_ps(_mm_max_pd(_mm_min_pd(_mm_loadu_pd(from + k), hi), lo));
    const __m128 high = _mm_cvtpd_ps(_mm_max_pd(_mm_min_pd(_mm_loadu_pd(from + k + 2), hi), lo));
    // Each conversion fills only the lower half of its register, so the two halves are joined
    // before the store.
    _mm_storeu_ps(to + k, _mm_movelh_ps(low, high));
  }
#endif
  for (; k < n; ++k) to[k] = static_cast<float>(std::max(std::min(from[k], kMax), -kMax));
}

// The default block: input j to output j, zeros where an output has no input.
template <typename Sample>
void CopyThrough(Sample** inputs, Sample** outputs, int32_t frames, int32_t n, int32_t m) {
  if (frames <= 0 || !outputs) return;
  const int32_t copied = std::min(n, m);
  for (int32_t j = 0; j < m; ++j) {
    Sample* out = outputs[j];
    if (!out) continue;
    // With one input and two outputs, output 0 gets the input and output 1 gets zeros. A null
    // input array is treated like a missing one.
    const Sample* in = (j < copied && inputs) ? inputs[j] : nullptr;
    if (in) {
      // A host may process in place; the same array needs no copy, and memmove also allows a
      // partial overlap.
      if (in != out) std::memmove(out, in, sizeof(Sample) * static_cast<size_t>(frames));
    } else {
      std::fill(out, out + frames, Sample(0));
    }
  }
}

// f(channel) for the channels first..first+count-1 that exist.
template <typename Channel, typename F>
void ForRange(std::vector<Channel>& channels, int32_t first, int32_t count, F f) {
  if (first < 0) return;
  // Added in 64 bits so that a large count cannot overflow; channels past the last one are left
  // out, and a negative count visits none.
  const int64_t end = static_cast<int64_t>(first) + count;
  for (int64_t i = first; i < end && i < static_cast<int64_t>(channels.size()); ++i)
    f(channels[static_cast<size_t>(i)]);
}

// f(channel, buffer) for the connected ones among them; the host's buffers
// are counted over the connected channels only.
template <typename Channel, typename Buffer, typename F>
void ForConnected(std::vector<Channel>& channels, int32_t first, int32_t count, Buffer* const* buffers, F f) {
  if (!buffers) return;
  // Advances on connected channels only: if channels 0 and 2 of three are connected, they get
  // buffers[0] and buffers[1].
  size_t k = 0;
  ForRange(channels, first, count, [&](Channel& c) {
    if (c.connected) f(c, buffers[k++]);
  });
}

}  // namespace

IPluginCore::IPluginCore(int32_t paramCount, const char* channelIO, int32_t presetCount, const char* effect,
                         const char* product, const char* vendor, int32_t versionNumber, int32_t uniqueCode,
                         int32_t vendorCode, int32_t latencySamples, bool midiIn, bool instrument,
                         int32_t binding)
    : uniqueId(uniqueCode),
      vendorId(vendorCode),
      version(versionNumber),
      bindingKind(binding),
      isInstrument(instrument),
      takesMidi(midiIn),
      latency(latencySamples < 0 ? 0 : latencySamples) {
  for (int32_t i = 0; i < paramCount; ++i) params.push_back(std::make_unique<IPluginParameter>());
  for (int32_t i = 0; i < presetCount; ++i) presets.push_back(std::make_unique<PluginPreset>());
  CopyText(effectName, sizeof effectName, effect);
  CopyText(productName, sizeof productName, product);
  CopyText(vendorName, sizeof vendorName, vendor);

  int32_t maxIn = 0;
  int32_t maxOut = 0;
  const char* text = channelIO ? channelIO : "";
  const char* pair = text;
  // One configuration per blank-separated pair: "1-1 2-2" gives two, with room for 2 inputs and 2
  // outputs. An empty text still gives one 0-0 configuration. The maxima start at 0, so a negative
  // count cannot reach the array sizes.
  for (;;) {
    ChannelConfig config = ParsePair(pair);
    channelConfigs.push_back(config);
    maxIn = std::max(maxIn, config.inputs);
    maxOut = std::max(maxOut, config.outputs);
    const char* blank = std::strchr(pair, ' ');
    if (!blank) break;
    pair = blank + 1;
  }

  // The slots point into these arrays, which never change size afterwards.
  inputPointers.assign(static_cast<size_t>(maxIn), nullptr);
  outputPointers.assign(static_cast<size_t>(maxOut), nullptr);
  inputChannels.resize(static_cast<size_t>(maxIn));
  outputChannels.resize(static_cast<size_t>(maxOut));
  for (size_t i = 0; i < inputChannels.size(); ++i) inputChannels[i].slot = &inputPointers[i];
  for (size_t i = 0; i < outputChannels.size(); ++i) outputChannels[i].slot = &outputPointers[i];
}

IPluginCore::~IPluginCore() {
  // The editor may still look at parameters while it goes.
  editor.reset();
  params.clear();
  presets.clear();
  inputChannels.clear();
  outputChannels.clear();
  channelConfigs.clear();
  inputBusLabels.clear();
  outputBusLabels.clear();
  latencyDelay.reset();
}

// PlugLock is recursive, so the call from SetUpProcessing, which already holds it, does not block.
void IPluginCore::ResetDsp() { ScopedLock lock(PlugLock); }

void IPluginCore::ParamChanged(int32_t) { ScopedLock lock(PlugLock); }

void IPluginCore::ProcessBlock(double** inputs, double** outputs, int32_t frames) {
  CopyThrough(inputs, outputs, frames, InputChannelCount(), OutputChannelCount());
}

void IPluginCore::ProcessBlockSingle(float** inputs, float** outputs, int32_t frames) {
  CopyThrough(inputs, outputs, frames, InputChannelCount(), OutputChannelCount());
}

void IPluginCore::ActiveChanged(bool) { ScopedLock lock(PlugLock); }

void IPluginCore::HandleMidiMessage(const MidiMessage& message) { SendMidiMessage(message); }

bool IPluginCore::WriteState(StateChunk& chunk) { return SerializeParams(chunk); }

int32_t IPluginCore::ReadState(const StateChunk& chunk, int32_t start) {
  return UnserializeParams(chunk, start);
}

bool IPluginCore::MatchesState(const uint8_t* values, int32_t start) {
  if (!values || start < 0) return false;
  // `start` counts doubles, not bytes: with start 2, parameter 0 is read at byte 16. No length is
  // passed, so the caller must make sure that ParamCount() doubles follow that point.
  for (int32_t i = 0; i < ParamCount(); ++i) {
    const uint8_t* p = values + 8 * (static_cast<size_t>(start) + static_cast<size_t>(i));
    uint64_t bits = 0;
    // Built from the least significant byte up, which gives the same number whatever the byte
    // order of the machine.
    for (int b = 0; b < 8; ++b) bits |= static_cast<uint64_t>(p[b]) << (8 * b);
    double stored = 0.0;
    std::memcpy(&stored, &bits, sizeof stored);
    // If either value is NaN the difference is NaN too, and the negated less-than below then
    // reports a mismatch.
    float diff = static_cast<float>(params[static_cast<size_t>(i)]->Value()) - static_cast<float>(stored);
    // Subtracted in single precision, compared with the double 0.00001.
    if (!(static_cast<double>(std::fabs(diff)) < 0.00001)) return false;
  }
  return true;
}

void IPluginCore::ShowHostParamMenu(int32_t, int32_t, int32_t) {}

void IPluginCore::SetParamFromEditor(int32_t index, double normalized) {
  IPluginParameter* param = ParamAt(index);
  if (!param) return;
  try {
    // One lock spans all three steps, so a block processed under PlugLock cannot run between the
    // new value and the settings ParamChanged derives from it. The lock ParamChanged may take
    // itself simply nests.
    ScopedLock lock(PlugLock);
    param->SetFromNormalized(normalized);
    ReportParamEdit(index, normalized);
    ParamChanged(index);
  } catch (...) {
    // An editor gesture must never unwind into the window's message loop.
  }
}

// Until a binding supplies them there is no host to talk to.
void IPluginCore::BeginParamEdit(int32_t) {}
void IPluginCore::ReportParamEdit(int32_t, double) {}
void IPluginCore::EndParamEdit(int32_t) {}
void IPluginCore::ReportPresetChange() {}
bool IPluginCore::IsOfflineRender() { return false; }
int32_t IPluginCore::SamplePosition() { return 0; }
double IPluginCore::Tempo() { return 0.0; }
// Both are zero while no host supplies them, so a caller must check the denominator before
// dividing by it.
void IPluginCore::TimeSignature(int32_t& numerator, int32_t& denominator) {
  numerator = 0;
  denominator = 0;
}
void IPluginCore::FillTransportInfo(TransportInfo& info) { info = TransportInfo(); }
void IPluginCore::ResizeEditor(int32_t, int32_t) {}
bool IPluginCore::SendMidiMessage(const MidiMessage&) { return false; }

void IPluginCore::AttachEditor(PluginEditor* newEditor) {
  // A null argument leaves the present editor in place.
  if (!newEditor) return;
  {
    ScopedLock lock(PlugLock);
    for (int32_t i = 0; i < ParamCount(); ++i) {
      const IPluginParameter& p = *params[static_cast<size_t>(i)];
      // Normalised values go with true here, while RefreshEditorValues sends plain values with
      // false; the flag and the kind of value must change together.
      newEditor->ShowParamValue(i, p.ToNormalized(p.Value()), true);
    }
  }
  newEditor->PrepareDrawing();
  // The editor becomes visible through Editor() only now, after it has its values and is ready to
  // draw. An earlier editor is deleted by this reset.
  editor.reset(newEditor);
}

void IPluginCore::SetLatencySamples(int32_t samples) {
  latency = samples < 0 ? 0 : samples;
  // Setting the delay reallocates and zeroes the rings, so audio still held in them is dropped.
  // Without a delay line only the number is stored.
  if (latencyDelay) latencyDelay->SetDelay(latency);
}

void IPluginCore::RefreshEditorValues() {
  if (!editor) return;
  for (int32_t i = 0; i < ParamCount(); ++i)
    editor->ShowParamValue(i, params[static_cast<size_t>(i)]->Value(), false);
}

void IPluginCore::SetMaxBlockSize(int32_t frames) {
  if (frames < 0) frames = 0;
  // An unchanged size returns early and keeps the scratch contents; use ClearScratch to silence
  // them.
  if (frames == blockSize) return;
  const auto n = static_cast<size_t>(frames);
  // A slot left on the old scratch would dangle after the resize.
  auto resize = [n](auto& c) {
    // Decided before the assign, which may move the array and make the comparison meaningless. A
    // connected channel whose slot holds a host buffer keeps it; the others are pointed at the new
    // scratch.
    bool onScratch = !c.connected || *c.slot == c.scratch.data() || !*c.slot;
    c.scratch.assign(n, 0.0);
    if (onScratch) PointAtScratch(c);
  };
  for (InputChannel& c : inputChannels) resize(c);
  for (OutputChannel& c : outputChannels) resize(c);
  // Matches the length of the scratch arrays, which is what SafeFrameCount relies on when it cuts
  // a block.
  blockSize = frames;
}

void IPluginCore::SetUpProcessing(double rate, int32_t maxFrames) {
  ScopedLock lock(PlugLock);
  sampleRate = rate;
  SetMaxBlockSize(maxFrames);
  // Runs last, so that an override finds the new rate and block size in place.
  ResetDsp();
}

bool IPluginCore::ArrangeChannels(int32_t inputs, int32_t outputs, int32_t sidechain) {
  return sidechain == 0 && LegalIO(inputs, outputs);
}

void IPluginCore::AttachSidechainSingle(int32_t, const float* const*, int32_t) {}

IPluginParameter* IPluginCore::ParamAt(int32_t index) const {
  if (index < 0 || index >= ParamCount()) return nullptr;
  return params[static_cast<size_t>(index)].get();
}

bool IPluginCore::LegalIO(int32_t inputs, int32_t outputs) const {
  for (const ChannelConfig& c : channelConfigs) {
    // Both counts must match within the same pair: with "1-1 2-2", (2, -1) is accepted through the
    // second pair, but (1, 2) is refused.
    if ((inputs < 0 || inputs == c.inputs) && (outputs < 0 || outputs == c.outputs)) return true;
  }
  return false;
}

void IPluginCore::SetHost(const char* name, int32_t hostVersionNumber) {
  hostCode = LookUpHost(name);
  hostVersion = hostVersionNumber;
}

HostCode IPluginCore::LookUpHost(const char* name) {
  struct Entry {
    const char* key;
    HostCode code;
  };
  // Earlier entries win when a name contains several keys.
  static const Entry table[] = {
      {"cubase", kHostCubase},
      {"reaper", kHostReaper},
      {"nuendo", kHostNuendo},
      {"cakewalk", kHostCakewalk},
      {"samplitude", kHostSamplitude},
      {"fruity", kHostFruity},
      {"live", kHostLive},
      {"melodyne", kHostMelodyne},
      {"vstmanlib", kHostVstManLib},
      {"aulab", kHostAULab},
      {"garageband", kHostGarageBand},
      {"forte", kHostForte},
      {"chainer", kHostChainer},
      {"audition", kHostAudition},
      {"orion", kHostOrion},
      {"sawstudio", kHostSawStudio},
      {"logic", kHostLogic},
      {"digital", kHostDigital},
      {"audiomulch", kHostAudioMulch},
      {"presonus", kHostPresonus},
      {"vst3plugintesthost", kHostVst3TestHost},
      {"protools", kHostProTools},
      {"ardour", kHostArdour},
      {"standalone", kHostStandalone},
  };
  if (!name) return kHostUnknown;
  // The name is compared in lower case, so the keys in the table must be lower case as well: "My
  // REAPER" gives kHostReaper. Only the first 255 characters take part; a key beyond them is not
  // found.
  char lower[256];
  size_t n = 0;
  for (; name[n] != '\0' && n < sizeof lower - 1; ++n)
    lower[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
  lower[n] = '\0';
  for (const Entry& e : table) {
    if (std::strstr(lower, e.key)) return e.code;
  }
  return kHostUnknown;
}

bool IPluginCore::SerializeParams(StateChunk& chunk) {
  ScopedLock lock(PlugLock);
  bool ok = true;
  // Values are written in index order without names or a count, and UnserializeParams and
  // MatchesState read them back in that order. Inserting or reordering parameters therefore shifts
  // what stored states mean. The loop stops at the first value that does not fit.
  for (size_t i = 0; i < params.size() && ok; ++i) ok = chunk.PutDouble(params[i]->Value());
  return ok;
}

int32_t IPluginCore::UnserializeParams(const StateChunk& chunk, int32_t start) {
  ScopedLock lock(PlugLock);
  int32_t pos = start;
  // Ends at the first value that cannot be read: that parameter is set from 0.0, the later ones
  // keep what they had, and the negative position is returned. With three parameters and two
  // stored values, the third is the one set from 0.0.
  for (size_t i = 0; i < params.size() && pos >= 0; ++i) {
    double v = 0.0;
    int32_t next = chunk.GetDouble(v, pos);
    if (next < 0) v = 0.0;
    // A stored NaN counts as missing (SetClamped makes it 0.0 in range);
    // infinities clamp to the ends of the range.
    params[i]->SetClamped(v);
    pos = next;
  }
  // A second pass, so that a setting computed from several parameters sees the values in their
  // final form. It runs after a short read too, since some values may have changed.
  for (int32_t j = 0; j < ParamCount(); ++j) {
    try {
      ParamChanged(j);
    } catch (...) {
      // One refused setting must not keep the others from following their values.
    }
  }
  return pos;
}

void IPluginCore::CaptureDefaultPreset(const char* name) {
  for (auto& preset : presets) {
    // Free presets are filled in index order, one per call; once none is free the call does
    // nothing.
    if (preset->initialised) continue;
    preset->initialised = true;
    preset->SetName(name);
    WriteState(preset->chunk);
    return;
  }
}

bool IPluginCore::RecallPreset(int32_t index) {
  if (index < 0 || index >= PresetCount()) return false;
  PluginPreset& preset = *presets[static_cast<size_t>(index)];
  bool result = false;
  if (!preset.initialised) {
    preset.initialised = true;
    char name[kPresetNameSize];
    // The name is worked out before this preset receives it, so the preset does not count its new
    // name.
    NextUserPresetName(name, sizeof name);
    preset.SetName(name);
    result = WriteState(preset.chunk);
  } else {
    // Success is a position past the start; 0 or a negative result counts as failure.
    result = ReadState(preset.chunk, 0) > 0;
  }
  if (result) {
    // Comes before the refresh, so that parameter values an override adjusts are the ones the
    // editor shows. A preset just stored takes this path as well.
    PresetRestored();
    RefreshEditorValues();
  }
  return result;
}

void IPluginCore::NextUserPresetName(char* out, size_t outSize) const {
  if (!out || outSize == 0) return;
  int count = 0;
  for (const auto& preset : presets) {
    if (std::strstr(preset->name, "user preset")) ++count;
  }
  // With two presets already carrying the words, the result is "user preset 3"; a text too long
  // for the field is cut and still terminated.
  std::snprintf(out, outSize, "%s %d", "user preset", count + 1);
}

const PluginPreset* IPluginCore::PresetAt(int32_t index) const {
  if (index < 0 || index >= PresetCount()) return nullptr;
  return presets[static_cast<size_t>(index)].get();
}

void IPluginCore::SetInputConnections(int32_t first, int32_t count, bool connected) {
  ForRange(inputChannels, first, count, [connected](InputChannel& c) {
    // Connecting only sets the mark: the slot keeps its pointer until one of the attach calls
    // replaces it. Disconnecting returns to scratch at once, so the host's buffer is no longer
    // used.
    c.connected = connected;
    if (!connected) PointAtScratch(c);
  });
}

void IPluginCore::SetOutputConnections(int32_t first, int32_t count, bool connected) {
  ForRange(outputChannels, first, count, [connected](OutputChannel& c) {
    // singleDestination is left as it was, but ConvertOutputsToSingle skips a channel that is not
    // connected.
    c.connected = connected;
    if (!connected) PointAtScratch(c);
  });
}

void IPluginCore::AttachInputs(int32_t first, int32_t count, double* const* buffers) {
  // The host's array is used directly, without a copy, so it must stay valid while the slot points
  // at it.
  ForConnected(inputChannels, first, count, buffers, [](InputChannel& c, double* b) { *c.slot = b; });
}

void IPluginCore::AttachInputsSingle(int32_t first, int32_t count, float* const* buffers, int32_t frames) {
  ForConnected(inputChannels, first, count, buffers, [frames](InputChannel& c, const float* src) {
    // Never more than the scratch holds, whatever the caller asks.
    const size_t n = std::min(static_cast<size_t>(std::max(frames, 0)), c.scratch.size());
    if (src) WidenSamples(src, c.scratch.data(), n);
    // The slot takes doubles, so it points at the widened copy and not at the host's floats.
    PointAtScratch(c);
  });
}

void IPluginCore::AttachOutputs(int32_t first, int32_t count, double* const* buffers) {
  ForConnected(outputChannels, first, count, buffers, [](OutputChannel& c, double* b) { *c.slot = b; });
}

void IPluginCore::AttachOutputsSingle(int32_t first, int32_t count, float* const* buffers) {
  ForConnected(outputChannels, first, count, buffers, [](OutputChannel& c, float* destination) {
    // Kept for the end of the block: processing writes doubles into scratch, and
    // ConvertOutputsToSingle then narrows them into this array.
    c.singleDestination = destination;
    PointAtScratch(c);
  });
}

int32_t IPluginCore::SafeFrameCount(int32_t frames) const {
  if (frames <= 0) return 0;
  // One slot on scratch, or without a pointer, limits the whole block: with blockSize 256, a
  // request for 512 frames becomes 256. If the slots all hold host buffers, 512 stays 512.
  bool onScratch = false;
  for (const InputChannel& c : inputChannels)
    onScratch = onScratch || !*c.slot || *c.slot == c.scratch.data();
  for (const OutputChannel& c : outputChannels)
    onScratch = onScratch || !*c.slot || *c.slot == c.scratch.data();
  return onScratch ? std::min(frames, blockSize) : frames;
}

void IPluginCore::PassThrough(int32_t frames) {
  frames = SafeFrameCount(frames);
  if (frames == 0) return;
  if (latency != 0 && latencyDelay) {
    latencyDelay->Process(inputPointers.data(), outputPointers.data(), frames);
  } else {
    // The qualified name bypasses the virtual call, so this runs the plain copy and not the
    // plug-in's own ProcessBlock.
    IPluginCore::ProcessBlock(inputPointers.data(), outputPointers.data(), frames);
  }
  // Bypassed or not, a non-finite sample never reaches the host: it leaves as 0.
  for (double* out : outputPointers) {
    if (!out) continue;
    for (int32_t k = 0; k < frames; ++k)
      if (!std::isfinite(out[k])) out[k] = 0.0;
  }
}

void IPluginCore::ConvertOutputsToSingle(int32_t frames) {
  for (OutputChannel& c : outputChannels) {
    if (!c.connected || !c.singleDestination || !*c.slot) continue;
    // Reads `frames` doubles from the slot without checking its length, so callers must cut the
    // count with SafeFrameCount first, as PassThroughSingle and RunBlockSingle do.
    NarrowSamples(*c.slot, c.singleDestination, static_cast<size_t>(std::max(frames, 0)));
  }
}

void IPluginCore::PassThroughSingle(int32_t frames) {
  // Cut here as well as inside PassThrough, because the conversion below needs the reduced count
  // too; cutting twice gives the same number.
  frames = SafeFrameCount(frames);
  PassThrough(frames);
  ConvertOutputsToSingle(frames);
}

void IPluginCore::RunBlockSingle(int32_t frames) {
  frames = SafeFrameCount(frames);
  // A virtual call, unlike the one in PassThrough, so the plug-in's own processing runs. With 0
  // frames it is skipped and the conversion writes nothing.
  if (frames > 0) ProcessBlock(inputPointers.data(), outputPointers.data(), frames);
  ConvertOutputsToSingle(frames);
}

void IPluginCore::ClearScratch() {
  // Filling in place keeps the size and address of each array, so slots that point at them remain
  // valid.
  for (InputChannel& c : inputChannels) std::fill(c.scratch.begin(), c.scratch.end(), 0.0);
  for (OutputChannel& c : outputChannels) std::fill(c.scratch.begin(), c.scratch.end(), 0.0);
}
