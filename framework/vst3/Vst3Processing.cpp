// IVst3Plugin, processing side: process() with the host's parameter queues and
// channel buffers, the saved state (shared by component and controller), and
// the transport queries answered from the last block's context.
//
// process() trusts nothing it is given: absent or null buses and channel
// arrays fall back to the channels' scratch arrays, blocks longer than the
// announced maximum run in stretches of at most blockSize frames, and nothing
// runs before the first setupProcessing (the outputs are silenced instead).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/DenormalGuard.h"
#include "framework/vst3/IVst3Plugin.h"
#include "framework/vst3/helpers/Vst3Support.h"

using namespace Vst3;

namespace {

// Size of the bypass flag that getState appends after the parameter values; LoadState reads back
// the same number of bytes.
constexpr int32_t kBypassWordSize = 4;

// A bus whose first `used` channel arrays can all be read or written.
template <class T>
bool UsableBus(const AudioBusBuffers& bus, T** arrays, int32_t used) {
  // Only the first `used` pointers are checked, because callers dereference no others. With `used`
  // at 0 the loop is skipped, so a bus with channels and an array passes.
  if (bus.numChannels <= 0 || arrays == nullptr) return false;
  for (int32_t c = 0; c < used; ++c)
    if (arrays[c] == nullptr) return false;
  return true;
}

// Reads up to `size` bytes; the number of bytes read, whatever the stream says.
int32_t ReadFully(IBStream* stream, void* out, int32_t size, bool& failed) {
  // Loops because a stream may deliver less than asked for. A plain end of stream returns a short
  // count with `failed` still false, so callers have to check both.
  int32_t total = 0;
  failed = false;
  auto* bytes = static_cast<unsigned char*>(out);
  while (total < size) {
    int32 got = 0;
    // `got` starts at 0 for each call, and the min below keeps a stream that reports more than it
    // was asked for from pushing `total` past `size`.
    const tresult r = stream->read(bytes + total, size - total, &got);
    // A failing read may still have delivered some bytes.
    if (got > 0) total += std::min(got, size - total);
    if (r != kResultOk) {
      failed = true;
      break;
    }
    // A successful read of nothing counts as the end; without this test the loop would never
    // finish.
    if (got <= 0) break;
  }
  return total;
}

}  // namespace

// Flattens the host's per-parameter queues into pendingChanges, sorted by offset, so that
// process() can walk all parameters with one index. The first pass only counts points, to decide
// whether they fit; the second copies them.
void IVst3Plugin::GatherParameterChanges(IParameterChanges* changes, int32_t frames) {
  pendingCount = 0;
  const int32 queues = changes->getParameterCount();
  int64_t total = 0;
  for (int32 i = 0; i < queues; ++i)
    if (IParamValueQueue* queue = changes->getParameterData(i))
      total += std::max<int32>(0, queue->getPointCount());
  // A flood of points that does not fit keeps at least every queue's final value.
  const bool lastOnly = total > kMaxPendingChanges;
  for (int32 i = 0; i < queues && pendingCount < kMaxPendingChanges; ++i) {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (queue == nullptr) continue;
    const int32 points = queue->getPointCount();
    const ParamID id = queue->getParameterId();
    for (int32 k = lastOnly ? points - 1 : 0; k < points && pendingCount < kMaxPendingChanges; ++k) {
      int32 offset = 0;
      ParamValue v = 0.0;
      if (queue->getPoint(k, offset, v) != kResultOk) continue;
      PendingChange& c = pendingChanges[static_cast<size_t>(pendingCount)];
      // Offsets are forced into the block: with 512 frames, -5 becomes 0 and 600 becomes 512. An
      // offset equal to `frames` is still applied, after the last frame has run, so no gathered
      // point is lost.
      c.offset = std::clamp<int32_t>(offset, 0, std::max(frames, 0));
      c.order = pendingCount;
      c.id = id;
      c.value = v;
      ++pendingCount;
    }
  }
  // std::sort works in place; the order field keeps equal offsets in the host's order.
  std::sort(pendingChanges.begin(), pendingChanges.begin() + pendingCount,
            [](const PendingChange& a, const PendingChange& b) {
              return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
            });
}

// Applies one normalized value to bypass, the preset choice or a plug-in parameter; other IDs are
// ignored. process() calls it between stretches with PlugLock held.
void IVst3Plugin::ApplyChange(ParamID id, double v) {
  // Tested before the clamp because NaN fails both of std::clamp's comparisons and would come out
  // unchanged.
  if (std::isnan(v)) return;
  v = std::clamp(v, 0.0, 1.0);
  if (id == BypassParamId) {
    // Exactly 0.5 leaves bypass off. bypassShown is the 0 or 1 form of the same flag, so the two
    // are set together here and in the state loaders.
    bypassed = v > 0.5;
    bypassShown = bypassed ? 1.0 : 0.0;
  } else if (id == PresetParamId) {
    const int32_t index = PresetIndexOf(v);
    if (index >= 0) RecallPreset(index);
    valuesMovedInProcess.store(true, std::memory_order_relaxed);
  } else if (IsPluginParam(id)) {
    const auto index = static_cast<int32_t>(id);
    // The parameter takes its new value first, so that ParamChanged already finds it in place.
    ParamAt(index)->SetFromNormalized(v);
    if (PluginEditor* e = Editor()) e->ShowParamValue(index, v, true);
    ParamChanged(index);
    valuesMovedInProcess.store(true, std::memory_order_relaxed);
  }
}

// Turns note events into MIDI messages and hands them over before any frame of the block is
// processed. Each message carries its sample offset, counted from the start of the host's block
// and not from a stretch.
void IVst3Plugin::ForwardEvents(IEventList* events) {
  const int32 count = events->getEventCount();
  for (int32 i = 0; i < count; ++i) {
    Event e{};
    if (events->getEvent(i, e) != kResultOk) continue;
    MidiMessage message;
    message.offset = e.sampleOffset;
    if (e.type == Event::kNoteOnEvent) {
      // The high four bits are the MIDI note-on status and the low four the channel: channel 3
      // gives 0x93. Velocity is scaled and truncated, so 0.5 becomes 63.
      message.status = static_cast<uint8_t>(0x90 | (e.noteOn.channel & 0x0F));
      message.data1 = static_cast<uint8_t>(e.noteOn.pitch & 0x7F);
      message.data2 =
          static_cast<uint8_t>(static_cast<int>(std::clamp(e.noteOn.velocity, 0.0f, 1.0f) * 127.0f));
    } else if (e.type == Event::kNoteOffEvent) {
      message.status = static_cast<uint8_t>(0x80 | (e.noteOff.channel & 0x0F));
      message.data1 = static_cast<uint8_t>(e.noteOff.pitch & 0x7F);
    } else {
      // Other event types are dropped here, before a half-filled message could be sent.
      continue;
    }
    HandleMidiMessage(message);
  }
}

// Points the plug-in's channels at the host's buffers for one stretch, starting `offset` frames
// into the block. It has to run again for each stretch, since the pointers move with the offset.
void IVst3Plugin::ConnectBuffers(const ProcessData& data, int32_t offset, int32_t frames) {
  const bool wide = data.symbolicSampleSize == kSample64;
  const int32_t nIn = InputChannelCount();
  const int32_t nOut = OutputChannelCount();

  bool haveInput = data.numInputs > 0 && data.inputs != nullptr;
  if (haveInput) {
    const AudioBusBuffers& bus = data.inputs[0];
    const int32_t c = std::max<int32_t>(0, bus.numChannels);
    // The host's bus may be narrower than the plug-in's input. With one bus channel and two
    // inputs, channel 0 is connected and channel 1 marked unconnected.
    const int32_t used = std::min(c, nIn);
    haveInput =
        wide ? UsableBus(bus, bus.channelBuffers64, used) : UsableBus(bus, bus.channelBuffers32, used);
    if (haveInput) {
      SetInputConnections(0, c, true);
      SetInputConnections(c, nIn - c, false);
      for (int32_t k = 0; k < used; ++k) {
        if (wide)
          inSlice64[static_cast<size_t>(k)] = bus.channelBuffers64[k] + offset;
        else
          inSlice32[static_cast<size_t>(k)] = bus.channelBuffers32[k] + offset;
      }
      if (wide)
        AttachInputs(0, nIn, inSlice64.data());
      else
        AttachInputsSingle(0, nIn, inSlice32.data(), frames);
    }
  }
  if (!haveInput) {
    SetInputConnections(0, nIn, false);
    // In single precision the scratch still holds the last block's input.
    if (!wide) ClearScratch();
  }

  // `first` is the plug-in channel where the current bus begins; the output buses are laid end to
  // end. Two stereo buses on four outputs start at 0 and 2.
  int32_t first = 0;
  const int32_t buses = data.outputs != nullptr ? std::max<int32_t>(0, data.numOutputs) : 0;
  for (int32_t b = 0; b < buses && first < nOut; ++b) {
    const AudioBusBuffers& bus = data.outputs[b];
    const int32_t c = std::max<int32_t>(0, bus.numChannels);
    const int32_t used = std::min(c, nOut - first);
    // At() gives null for a bus the plug-in never announced, which is then treated as inactive.
    const Bus* known = audioOutputs.At(b);
    bool active = known != nullptr && known->IsActive();
    active = active &&
             (wide ? UsableBus(bus, bus.channelBuffers64, used) : UsableBus(bus, bus.channelBuffers32, used));
    SetOutputConnections(first, c, active);
    // Everything behind this bus is marked unconnected for now, and the next bus turns its own
    // channels back on. After the last bus the leftover channels are therefore already off.
    SetOutputConnections(first + c, nOut - first - c, false);
    if (active) {
      for (int32_t k = 0; k < used; ++k) {
        if (wide)
          outSlice64[static_cast<size_t>(first + k)] = bus.channelBuffers64[k] + offset;
        else
          outSlice32[static_cast<size_t>(first + k)] = bus.channelBuffers32[k] + offset;
      }
      if (wide)
        AttachOutputs(first, c, outSlice64.data() + first);
      else
        AttachOutputsSingle(first, c, outSlice32.data() + first);
    }
    // Advances for inactive or unusable buses too, so that later buses keep their place in the
    // plug-in's channels.
    first += c;
  }
  // The loop above never ran in this case, so nothing has disconnected the outputs yet.
  if (buses == 0) SetOutputConnections(0, nOut, false);
}

int32_t IVst3Plugin::PresetIndexOf(double normalized) const {
  // Two mappings: without a list the range is cut into equal slices, with one the presets sit on
  // evenly spaced steps that include both ends. For five presets, 0.3 gives 1.5, cut to 1, in the
  // first case, and 1.2, rounded to 1, in the second.
  if (!presetsAsList) return static_cast<int32_t>(normalized * PresetCount());
  if (PresetCount() <= 1) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(normalized, 0.0, 1.0) * (PresetCount() - 1)));
}

// Offers the second input bus as double-precision channels whatever the block's sample size.
// Double buffers are used in place, while float ones are widened into scratch arrays.
void IVst3Plugin::ConnectSidechain(const ProcessData& data, int32_t offset, int32_t frames) {
  // Cleared first, so that each early return below leaves no sidechain channel live from an
  // earlier stretch.
  sidechainLive = 0;
  if (sidechainChannels == 0 || data.inputs == nullptr || data.numInputs < 2) return;
  const Bus* known = audioInputs.At(1);
  if (known == nullptr || !known->IsActive()) return;
  const AudioBusBuffers& bus = data.inputs[1];
  const int32_t used = std::min<int32_t>(std::max<int32_t>(0, bus.numChannels), sidechainChannels);
  const bool wide = data.symbolicSampleSize == kSample64;
  if (used == 0 ||
      !(wide ? UsableBus(bus, bus.channelBuffers64, used) : UsableBus(bus, bus.channelBuffers32, used)))
    return;
  for (int32_t c = 0; c < used; ++c) {
    const auto k = static_cast<size_t>(c);
    if (wide) {
      sidechainSlots[k] = bus.channelBuffers64[c] + offset;
    } else {
      std::vector<double>& scratch = sidechainScratch[k];
      const float* from = bus.channelBuffers32[c] + offset;
      // Limited by the scratch array's length, so a long stretch cannot write past its end.
      const int32_t n = std::min<int32_t>(frames, static_cast<int32_t>(scratch.size()));
      for (int32_t i = 0; i < n; ++i) scratch[static_cast<size_t>(i)] = static_cast<double>(from[i]);
      sidechainSlots[k] = scratch.data();
    }
  }
  // Set only after the slots below this count have been filled.
  sidechainLive = used;
}

// Reports changed output parameters to the host, one point for each, placed on the block's last
// frame: 511 for 512 samples.
void IVst3Plugin::SendOutputValues(ProcessData& data) {
  for (auto& p : outputParams) {
    if (!p->pending) continue;
    // Cleared whether or not the host supplied a queue, so a value is offered only in the block
    // that follows its change.
    p->pending = false;
    if (data.outputParameterChanges == nullptr) continue;
    int32 index = 0;
    if (IParamValueQueue* queue = data.outputParameterChanges->addParameterData(p->id, index)) {
      int32 point = 0;
      queue->addPoint(std::max<int32>(data.numSamples - 1, 0), p->normalized.load(), point);
    }
  }
}

// Runs one stretch on the channels connected just before. A plug-in that owns its bypass is still
// processed while bypassed and does the bypassing itself.
void IVst3Plugin::RunFrames(bool wide, int32_t frames) {
  if (wide) {
    if (bypassed && !ownsBypass)
      PassThrough(frames);
    else
      ProcessBlock(inputPointers.data(), outputPointers.data(), frames);
  } else {
    if (bypassed && !ownsBypass)
      PassThroughSingle(frames);
    else
      RunBlockSingle(frames);
  }
}

// Writes zeros to each channel the host passed, active bus or not, skipping null arrays one by
// one. The sample size must already be known to be 32 or 64 bit.
void IVst3Plugin::SilenceOutputs(const ProcessData& data) {
  if (data.outputs == nullptr || data.numSamples <= 0) return;
  for (int32 b = 0; b < data.numOutputs; ++b) {
    const AudioBusBuffers& bus = data.outputs[b];
    for (int32 c = 0; c < bus.numChannels; ++c) {
      if (data.symbolicSampleSize == kSample64) {
        if (bus.channelBuffers64 != nullptr && bus.channelBuffers64[c] != nullptr)
          std::fill_n(bus.channelBuffers64[c], data.numSamples, 0.0);
      } else if (bus.channelBuffers32 != nullptr && bus.channelBuffers32[c] != nullptr) {
        std::fill_n(bus.channelBuffers32[c], data.numSamples, 0.0f);
      }
    }
  }
}

tresult IVst3Plugin::process(ProcessData& data) {
  DenormalGuard denormals;
  return Guarded(kResultOk, [&] {
    // Every array is read and written in the block's own sample size; one
    // whose size is unknown cannot even be silenced.
    const int32 size = data.symbolicSampleSize;
    if (size != kSample32 && size != kSample64) return kInvalidArgument;
    ScopedLock lock(PlugLock);
    // A block that contradicts the set-up is refused rather than guessed at.
    if (blockSize > 0 && size != processSetup.symbolicSampleSize) {
      SilenceOutputs(data);
      return kInvalidArgument;
    }
    // Copied, because the transport queries answer from it later; a block without a context leaves
    // the previous one in force.
    if (data.processContext != nullptr) processContext = *data.processContext;
    const int32_t frames = std::max<int32_t>(data.numSamples, 0);
    // Reset here as well, since gathering is skipped when the host sends no changes and the last
    // block's points would otherwise be applied again.
    pendingCount = 0;
    if (data.inputParameterChanges != nullptr) GatherParameterChanges(data.inputParameterChanges, frames);
    if (takesMidi && data.inputEvents != nullptr) ForwardEvents(data.inputEvents);
    int32_t next = 0;
    // With no frames to run, or before set-up, the changes still take effect at once, without
    // regard to their offsets.
    if (frames == 0 || blockSize <= 0) {
      for (; next < pendingCount; ++next) ApplyChange(pendingChanges[next].id, pendingChanges[next].value);
      if (blockSize <= 0) SilenceOutputs(data);
      return kResultOk;
    }
    const bool wide = size == kSample64;
    BlockStarted();
    // The block runs in pieces between points (each piece in stretches of at
    // most blockSize), so a point acts exactly at its offset.
    for (int32_t at = 0;;) {
      for (; next < pendingCount && pendingChanges[next].offset <= at; ++next)
        ApplyChange(pendingChanges[next].id, pendingChanges[next].value);
      if (at >= frames) break;
      // Points at or before `at` are already used up, so `end` lies beyond it and each round
      // advances. With 512 frames, blockSize 256 and a point at 100, the stretches are 0-100,
      // 100-356 and 356-512.
      const int32_t end = next < pendingCount ? pendingChanges[next].offset : frames;
      while (at < end) {
        const int32_t n = std::min(blockSize, end - at);
        ConnectBuffers(data, at, n);
        ConnectSidechain(data, at, n);
        RunFrames(wide, n);
        at += n;
      }
    }
    SendOutputValues(data);
    return kResultOk;
  });
}

// Writes the parameter values, then the bypass word, both under one lock so that they belong to
// the same moment.
tresult IVst3Plugin::getState(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  return Guarded(kInternalError, [&] {
    CatchUpLatency();
    ScopedLock lock(PlugLock);
    StateChunk chunk;
    if (!WriteState(chunk)) return kResultFalse;
    int32 written = 0;
    state->write(chunk.Data(), chunk.Size(), &written);
    // The flag sits in the lowest byte first, with three zero bytes after it.
    unsigned char word[kBypassWordSize] = {static_cast<unsigned char>(bypassed ? 1 : 0), 0, 0, 0};
    state->write(word, kBypassWordSize, &written);
    return kResultOk;
  });
}

// Loads a state whose layout the plug-in defines itself. The restart flags go back to the caller,
// which notifies the host once this function's lock is released.
tresult IVst3Plugin::LoadOwnState(IBStream* state, int32_t& restartFlags) {
  // Read before the lock: a slow stream never holds up processing.
  constexpr int32_t kLargestState = 1 << 20;
  StateChunk chunk(kLargestState);
  bool failed = false;
  for (;;) {
    const int32_t at = chunk.Size();
    // Reads in pieces because the length is not known beforehand. A state of 10000 bytes arrives
    // as 4096, 4096 and 1808, and the short piece ends the loop; the total stops at 1048576 bytes.
    const int32_t piece = std::min<int32_t>(4096, kLargestState - at);
    if (piece <= 0 || !chunk.Resize(at + piece)) break;
    const int32_t got = ReadFully(state, chunk.Data() + at, piece, failed);
    chunk.Resize(at + got);
    if (failed || got < piece) break;
  }
  ScopedLock lock(PlugLock);
  // ReadState returns the position after the plug-in's own data, which is where the bypass word is
  // looked for.
  const int32_t end = ReadState(chunk, 0);
  if (end < 0) return kResultFalse;
  int32_t word = 0;
  if (chunk.GetInt32(word, end) < 0) return kResultFalse;
  bypassed = word != 0;
  bypassShown = bypassed ? 1.0 : 0.0;
  RefreshEditorValues();
  restartFlags = kParamValuesChanged;
  const int32_t wanted = std::max(WantedLatency(), 0);
  if (wanted != latency) {
    // The qualified name calls the base version directly, bypassing any override. The host learns
    // of the new latency through the flag added below.
    IPluginCore::SetLatencySamples(wanted);
    restartFlags |= kLatencyChanged;
  }
  return kResultOk;
}

tresult IVst3Plugin::LoadState(IBStream* state) {
  if (ownStateFormat) {
    int32_t flags = 0;
    const tresult r = LoadOwnState(state, flags);
    if (r == kResultOk)
      if (IComponentHandler* handler = ComponentHandler()) handler->restartComponent(flags);
    return r;
  }
  {
    ScopedLock lock(PlugLock);
    StateChunk chunk;
    // Writing the current state first gives the exact byte count to expect, and the second copy
    // supplies the fallback for values the stream does not deliver.
    if (!WriteState(chunk)) return kResultFalse;
    const int32_t n = chunk.Size();
    if (n < 1) return kResultFalse;
    StateChunk current;
    WriteState(current);
    bool failed = false;
    const int32_t got = ReadFully(state, chunk.Data(), n, failed);
    // Only whole values are taken: a value cut by the stream's end keeps the
    // current one, and so does a stored NaN, which would survive clamping.
    for (int32_t pos = 0; pos + 8 <= n; pos += 8) {
      double v = 0.0;
      chunk.GetDouble(v, pos);
      // With 24 bytes expected and 20 received, the values at 0 and 8 are taken, while the one at
      // 16 would need byte 24 and keeps its current value.
      if (pos + 8 > got || std::isnan(v)) std::memcpy(chunk.Data() + pos, current.Data() + pos, 8);
    }
    ReadState(chunk, 0);
    if (failed) return kResultFalse;
    unsigned char word[kBypassWordSize] = {0, 0, 0, 0};
    if (ReadFully(state, word, kBypassWordSize, failed) != kBypassWordSize || failed) return kResultFalse;
    // Any nonzero byte means bypassed, so the byte order of the stored word does not matter.
    bypassed = (word[0] | word[1] | word[2] | word[3]) != 0;
    bypassShown = bypassed ? 1.0 : 0.0;
    RefreshEditorValues();
  }
  // The host shows the values it read before the load until told otherwise.
  if (IComponentHandler* handler = ComponentHandler()) handler->restartComponent(kParamValuesChanged);
  return kResultOk;
}

tresult IVst3Plugin::setState(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  return Guarded(kInternalError, [&] { return LoadState(state); });
}

// The controller side loads the same data in the same way as setState, including the bypass flag.
tresult IVst3Plugin::setComponentState(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  return Guarded(kInternalError, [&] { return LoadState(state); });
}

bool IVst3Plugin::IsOfflineRender() { return processSetup.processMode == kOffline; }
int32_t IVst3Plugin::SamplePosition() { return static_cast<int32_t>(processContext.projectTimeSamples); }
double IVst3Plugin::Tempo() { return processContext.tempo; }

void IVst3Plugin::TimeSignature(int32_t& numerator, int32_t& denominator) {
  numerator = processContext.timeSigNumerator;
  denominator = processContext.timeSigDenominator;
}

void IVst3Plugin::FillTransportInfo(TransportInfo& info) {
  info.tempo = processContext.tempo;
  info.samplePosition = static_cast<double>(processContext.projectTimeSamples);
  info.quarterNotePosition = processContext.projectTimeMusic;
  info.barStart = processContext.barPositionMusic;
  info.cycleStart = processContext.cycleStartMusic;
  info.cycleEnd = processContext.cycleEndMusic;
  info.numerator = processContext.timeSigNumerator;
  info.denominator = processContext.timeSigDenominator;
  // `state` is a set of flag bits, so each condition is masked out separately.
  info.transportRunning = (processContext.state & ProcessContext::kPlaying) != 0;
  info.cycleActive = (processContext.state & ProcessContext::kCycleActive) != 0;
}
