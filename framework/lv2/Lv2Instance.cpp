/*
 * Drives an IPluginCore from LV2's port model. Construction fixes the port list and records which
 * port serves each core channel; Connect then merely stores the host's addresses, and a null entry
 * means an unconnected port. Each Run holds the core's processing lock while it applies changed
 * controls, processes the frames in stretches the core can take, and finally writes the output
 * controls and latency. Channel pointers are set afresh for every stretch, so a reconnected port
 * takes effect at the next Run.
 */
#include "framework/lv2/Lv2Instance.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "framework/DenormalGuard.h"
#include "framework/IPluginCore.h"

Lv2Instance::Lv2Instance(const Lv2PluginDefinition& definition, std::unique_ptr<IPluginCore> plugin,
                         double sampleRate, int32_t maxBlock)
    : def(definition), plug(std::move(plugin)) {
  ports = Lv2PortLayout(def, *plug);
  buffers.assign(ports.size(), nullptr);
  // NaN equals nothing, so the first Run applies every connected parameter whose port holds a
  // number.
  applied.assign(static_cast<size_t>(plug->ParamCount()), std::nanf(""));
  if (!plug->ArrangeChannels(def.audioInputs, def.audioOutputs, def.sidechainInputs))
    throw std::invalid_argument("the plug-in does not take these channels");
  // UINT32_MAX marks a channel no port serves, which happens when the core has more channels than
  // the definition declares. It must be tested before it is used as an index into buffers.
  inPorts.assign(static_cast<size_t>(std::max(plug->InputChannelCount(), 0)), UINT32_MAX);
  outPorts.assign(static_cast<size_t>(std::max(plug->OutputChannelCount(), 0)), UINT32_MAX);
  sidechainPorts.assign(static_cast<size_t>(std::max(def.sidechainInputs, 0)), UINT32_MAX);
  // Sized here so that ConnectStretch only overwrites entries and never allocates on the audio
  // thread.
  sidechainAt.assign(sidechainPorts.size(), nullptr);
  for (uint32_t i = 0; i < ports.size(); ++i) {
    const Lv2Port& p = ports[i];
    const auto channel = static_cast<size_t>(p.index);
    switch (p.kind) {
      case Lv2PortKind::kAudioIn:
        if (channel < inPorts.size()) inPorts[channel] = i;
        break;
      case Lv2PortKind::kSidechainIn:
        if (channel < sidechainPorts.size()) sidechainPorts[channel] = i;
        break;
      case Lv2PortKind::kAudioOut:
        if (channel < outPorts.size()) outPorts[channel] = i;
        break;
      // Pushed in layout order, which is the order of def.outputControls, so entry k here belongs
      // to output control k in Run.
      case Lv2PortKind::kControlOut: controlOutPorts.push_back(i); break;
      case Lv2PortKind::kEnabled: enabledPort = static_cast<int32_t>(i); break;
      case Lv2PortKind::kLatency: latencyPort = static_cast<int32_t>(i); break;
      case Lv2PortKind::kParameter: break;
    }
  }
  plug->SetUpProcessing(sampleRate, std::clamp(maxBlock, 1, kLv2LargestStretch));
}

Lv2Instance::~Lv2Instance() = default;

void Lv2Instance::Connect(uint32_t port, void* data) {
  if (port < buffers.size()) buffers[port] = static_cast<float*>(data);
}

void Lv2Instance::Activate() {
  plug->ActiveChanged(true);
  // An activation starts from silence, as a fresh set-up does.
  plug->ClearSignalState();
}

void Lv2Instance::Deactivate() { plug->ActiveChanged(false); }

void Lv2Instance::ApplyControls() {
  for (int32_t i = 0; i < plug->ParamCount(); ++i) {
    // Parameter ports come first in the layout, so a parameter's index is also its port's index.
    const float* port = buffers[static_cast<size_t>(i)];
    if (port == nullptr) continue;
    const float v = *port;
    float& last = applied[static_cast<size_t>(i)];
    // An unmoved port is skipped, so a value the plug-in got some other way stays until the host
    // moves the control.
    if (std::isnan(v) || v == last) continue;
    // Keeps the raw port value, not the stepped or clamped one; otherwise a steady 2.3 on a
    // whole-number parameter would count as a change in every block.
    last = v;
    IPluginParameter* param = plug->ParamAt(i);
    // Steps are counted from the minimum, not from zero: with minimum 1 and step 2, a port value
    // of 4.2 lies 1.6 steps up, rounds to 2 steps and becomes 5.
    double plain = v;
    // Every kind but continuous takes whole steps.
    if (param->Kind() != kParamContinuous && param->Step() > 0.0)
      plain = param->MinValue() + std::round((plain - param->MinValue()) / param->Step()) * param->Step();
    param->SetClamped(plain);
    plug->ParamChanged(i);
  }
}

void Lv2Instance::ConnectStretch(uint32_t offset, int32_t frames) {
  const auto nIn = static_cast<int32_t>(inPorts.size());
  bool missing = false;
  // Channels beyond the definition's stay unconnected, on their silent scratch.
  for (int32_t c = 0; c < std::min(nIn, def.audioInputs); ++c)
    missing = missing || inPorts[static_cast<size_t>(c)] == UINT32_MAX ||
              buffers[inPorts[static_cast<size_t>(c)]] == nullptr;
  // A channel without a buffer reads its scratch, which must then be silence.
  if (missing) plug->ClearScratch();
  for (int32_t c = 0; c < nIn; ++c) {
    const uint32_t port = inPorts[static_cast<size_t>(c)];
    float* data = port == UINT32_MAX ? nullptr : buffers[port];
    plug->SetInputConnections(c, 1, data != nullptr);
    if (data == nullptr) continue;
    float* at = data + offset;
    plug->AttachInputsSingle(c, 1, &at, frames);
  }
  for (int32_t c = 0; c < static_cast<int32_t>(outPorts.size()); ++c) {
    const uint32_t port = outPorts[static_cast<size_t>(c)];
    float* data = port == UINT32_MAX ? nullptr : buffers[port];
    plug->SetOutputConnections(c, 1, data != nullptr);
    if (data == nullptr) continue;
    float* at = data + offset;
    plug->AttachOutputsSingle(c, 1, &at);
  }
  // The key only when every one of its channels is there.
  bool key = !sidechainPorts.empty();
  for (size_t c = 0; c < sidechainPorts.size(); ++c) {
    const uint32_t port = sidechainPorts[c];
    const float* data = port == UINT32_MAX ? nullptr : buffers[port];
    key = key && data != nullptr;
    sidechainAt[c] = data == nullptr ? nullptr : data + offset;
  }
  // A count of 0 means no key, so a stereo sidechain with only its left channel connected is
  // treated as absent.
  plug->AttachSidechainSingle(key ? static_cast<int32_t>(sidechainAt.size()) : 0, sidechainAt.data(), frames);
}

// Fills from the start of the host's buffers, so after a failure partway through a block the
// stretches already rendered are wiped too.
void Lv2Instance::SilenceOutputs(uint32_t frames) {
  for (uint32_t port : outPorts)
    if (port != UINT32_MAX && buffers[port] != nullptr) std::fill_n(buffers[port], frames, 0.0f);
}

void Lv2Instance::Run(uint32_t frames) {
  DenormalGuard denormals;
  try {
    // Taken inside the try, so an exception releases the lock before the handler silences the
    // outputs.
    ScopedLock lock(plug->ProcessingLock());
    ApplyControls();
    const bool enabled = enabledPort < 0 || buffers[static_cast<size_t>(enabledPort)] == nullptr ||
                         *buffers[static_cast<size_t>(enabledPort)] > 0.5f;
    plug->SetBypassed(!enabled);
    // A plug-in that fades its own bypass runs while bypassed.
    const bool process = enabled || plug->ProcessesWhileBypassed();
    const int32_t stretch = plug->BlockSize();
    // A stretch of 0 would never advance the loop below, so the block is answered with silence.
    if (stretch <= 0) {
      SilenceOutputs(frames);
    } else {
      // Announced once per host block, not once per stretch. A run of 0 frames skips this but
      // still applies controls and refreshes the output ports.
      if (frames > 0) plug->BlockStarted();
      for (uint32_t at = 0; at < frames;) {
        // With a stretch of 4096, a block of 10000 frames runs as 4096, 4096 and 1808.
        const auto n = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(stretch), frames - at));
        ConnectStretch(at, n);
        if (process)
          plug->RunBlockSingle(n);
        else
          plug->PassThroughSingle(n);
        at += static_cast<uint32_t>(n);
      }
    }
    for (size_t k = 0; k < controlOutPorts.size(); ++k)
      if (float* out = buffers[controlOutPorts[k]]) *out = def.outputControls[k].read(*plug);
    // What the current lookahead (or the like) delays the output by, from this block on.
    if (latencyPort >= 0)
      if (float* out = buffers[static_cast<size_t>(latencyPort)])
        *out = static_cast<float>(std::max(plug->WantedLatency(), 0));
  } catch (...) {
    // Nothing reaches the host; a failed block is silence.
    SilenceOutputs(frames);
  }
}
