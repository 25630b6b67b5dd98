// One LV2 plug-in instance over IPluginCore: the host's port pointers, the
// control values last applied, and the translation of run() into the core's
// channel operations. The host's block may be longer than the core's largest;
// it then runs in stretches. The sidechain ports are the plug-in's key
// (ArrangeChannels); an unconnected one leaves the plug-in without a key.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/lv2/Lv2Ports.h"

class IPluginCore;

// Blocks the host did not announce a maximum for run in stretches of this many frames.
constexpr int32_t kLv2DefaultMaxBlock = 4096;
// An enormous announced maximum costs no more memory than this.
constexpr int32_t kLv2LargestStretch = 65536;

class Lv2Instance {
public:
  // [main thread; allocates; may throw] takes over the plug-in and sets it up;
  // throws when it does not take the definition's channels.
  Lv2Instance(const Lv2PluginDefinition& def, std::unique_ptr<IPluginCore> plug, double sampleRate,
              int32_t maxBlock);
  ~Lv2Instance();
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  // [any thread the host chooses; no allocation] unknown ports are ignored.
  void Connect(uint32_t port, void* data);
  // [main thread; takes PlugLock]
  void Activate();
  void Deactivate();
  // [audio thread; takes PlugLock; no allocation]
  void Run(uint32_t frames);

  IPluginCore& Plugin() const { return *plug; }
  const std::vector<Lv2Port>& Ports() const { return ports; }

private:
  void ApplyControls();
  // Points the core's channels at `offset` frames into the host's buffers.
  void ConnectStretch(uint32_t offset, int32_t frames);
  void SilenceOutputs(uint32_t frames);

  const Lv2PluginDefinition& def;
  std::unique_ptr<IPluginCore> plug;
  std::vector<Lv2Port> ports;
  std::vector<float*> buffers;     // per port, as connected
  std::vector<float> applied;      // per parameter, the value last applied (NaN: none yet)
  std::vector<uint32_t> inPorts;   // port index of each core input channel
  std::vector<uint32_t> outPorts;  // port index of each core output channel
  std::vector<uint32_t> sidechainPorts;
  std::vector<const float*> sidechainAt;  // the current stretch of each, sized at construction
  std::vector<uint32_t> controlOutPorts;
  int32_t enabledPort = -1;
  int32_t latencyPort = -1;
};
