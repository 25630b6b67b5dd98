// A small plug-in on the framework base for tests: it records what the base
// calls (binding reports, hooks, blocks) and opens the fields a binding sets.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/IPluginCore.h"

// Overrides pass through to the base unless a test installs a hook, and each one records its call
// first, so the record stands even if the hook throws. The hooks are plain function pointers:
// lambdas without captures fit, and null means none.
class TestPlugin : public IPluginCore {
public:
  explicit TestPlugin(int32_t paramCount = 3, const char* channelIO = "1-1", int32_t presetCount = 1)
      : IPluginCore(paramCount, channelIO, presetCount, "TestPlug", "", "Tester", 0x00010000, 0x74737431,
                    0x54657374, 0, false, false, kBindingVst3) {}

  void ParamChanged(int32_t index) override {
    // Callers in the base may already hold this lock; taking it again on the same thread works
    // only because it is recursive.
    ScopedLock lock(PlugLock);
    changed.push_back(index);
    if (onParamChanged) onParamChanged(index);
  }
  void ProcessBlock(double** inputs, double** outputs, int32_t frames) override {
    ++blocks;
    if (processOverride) {
      processOverride(inputs, outputs, frames);
      return;
    }
    IPluginCore::ProcessBlock(inputs, outputs, frames);
  }
  // Takes no lock of its own, so reports is protected only by whatever the caller holds.
  void ReportParamEdit(int32_t index, double normalized) override {
    reports.emplace_back(index, normalized);
    if (onReport) onReport(index);
  }
  void PresetRestored() override { ++restored; }

  RecursiveLock& Lock() { return PlugLock; }
  void SetBlock(int32_t frames) { SetMaxBlockSize(frames); }
  void SetLatencyLine(int32_t samples) {
    // Line and latency are set together, as the delay length must equal the announced latency.
    latencyDelay = std::make_unique<DelayLine>(InputChannelCount(), OutputChannelCount(), samples);
    latency = samples;
  }
  // The index is not checked; it must be below the channel count.
  double* InputSlot(int32_t i) const { return inputPointers[static_cast<size_t>(i)]; }
  double* OutputSlot(int32_t i) const { return outputPointers[static_cast<size_t>(i)]; }
  const std::vector<double>& InputScratch(int32_t i) const {
    return inputChannels[static_cast<size_t>(i)].scratch;
  }
  // Returned by writable reference so tests can plant marker values.
  std::vector<double>& OutputScratch(int32_t i) { return outputChannels[static_cast<size_t>(i)].scratch; }

  std::vector<int32_t> changed;
  std::vector<std::pair<int32_t, double>> reports;
  int restored = 0;
  int blocks = 0;
  void (*onParamChanged)(int32_t) = nullptr;
  void (*onReport)(int32_t) = nullptr;
  void (*processOverride)(double**, double**, int32_t) = nullptr;
};
