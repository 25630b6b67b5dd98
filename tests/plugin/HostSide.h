// The expander driven the way the binding drives it: processing set-up, host
// parameter changes, channel attachment in both precisions, and bypass.
#pragma once

#include <cstdint>

#include "plugin/OruExpander.h"

class HostSide : public OruExpander {
public:
  void SetupProcessing(double fs, int32_t maxBlock) {
    sampleRate = fs;
    bypassed = false;
    SetMaxBlockSize(maxBlock);
    ResetDsp();
  }
  // setActive(true) and setProcessing(true), as the binding runs them.
  void Activate() {
    ActiveChanged(true);
    ClearSignalState();
  }
  void Initialize() {
    SetInputConnections(0, InputChannelCount(), true);
    SetOutputConnections(0, OutputChannelCount(), true);
    RecallPreset(0);
  }
  void HostSetsNormalized(int32_t index, double normalized) {
    ScopedLock lock(PlugLock);
    ParamAt(index)->SetFromNormalized(normalized);
    ParamChanged(index);
  }
  void SetBypass(bool on) { bypassed = on; }
  void Block(double* in, double* out, int32_t frames) {
    ScopedLock lock(PlugLock);
    double* ins[] = {in};
    double* outs[] = {out};
    AttachInputs(0, 1, ins);
    AttachOutputs(0, 1, outs);
    if (bypassed)
      PassThrough(frames);
    else
      ProcessBlock(inputPointers.data(), outputPointers.data(), frames);
  }
  void BlockSingle(float* in, float* out, int32_t frames) {
    ScopedLock lock(PlugLock);
    float* ins[] = {in};
    float* outs[] = {out};
    AttachInputsSingle(0, 1, ins, frames);
    AttachOutputsSingle(0, 1, outs);
    if (bypassed)
      PassThroughSingle(frames);
    else
      RunBlockSingle(frames);
  }
};
