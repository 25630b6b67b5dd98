// What the tool needs from one mono expander instance, independent of how the
// instance is obtained. The real implementation loads the plug-in module through
// the project's VST3 test host; keeping this seam small lets the file handling,
// analysis and plotting be built and tested without a module.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/Parameters.h"

namespace OruCli {

// The parameters in the order of the saved state (also the IDs the plug-in
// gives them; the command line takes IDs from the module itself).
enum ParamId : int { kAttack = 0, kRelease = 1, kThreshold = 2, kSlope = 3, kSoftness = 4 };
constexpr int kParamCount = 5;

// Plain parameter values plus the bypass flag: the content of a saved state.
struct ExpanderState {
  double values[kParamCount] = {10.0, 10.0, 0.0, 2.0, -2.0};
  bool bypassed = false;
};

// The 44-byte saved state: five little-endian doubles, then a 32-bit bypass word.
constexpr std::size_t kStateBytes = 44;
std::vector<std::uint8_t> EncodeState(const ExpanderState& state);
// False when the bytes are not a 44-byte state.
bool DecodeState(const std::vector<std::uint8_t>& bytes, ExpanderState& state);
// The values of a state outside the module's ranges, which the plug-in clamps,
// as one line ("Threshold -500 dB -> -60 dB, ..."); empty when all fit.
std::string OutOfRange(const ExpanderState& state, const ParameterList& params);

// The plug-in module could not be loaded or refused to be driven.
class ModuleError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One plug-in instance processing one channel. Not thread-safe: each worker
// owns its instances. Errors are reported by throwing ModuleError.
class MonoExpander {
public:
  virtual ~MonoExpander() = default;

  // Sets the processing format; called once before any other call.
  // [owning thread; may allocate]
  virtual void Prepare(double sampleRate, int maxBlock, bool doublePrecision) = 0;
  // Restores a saved state (the bytes of a state file) as a host loads a project.
  // [owning thread; may allocate]
  virtual void SetState(const std::vector<std::uint8_t>& bytes) = 0;
  virtual std::vector<std::uint8_t> GetState() = 0;  // [owning thread; may allocate]
  // Queues a plain value for the parameter with the module's ID; it reaches
  // the plug-in with the next block. [owning thread]
  virtual void SetParameter(std::uint32_t id, double plainValue) = 0;
  // Queues the bypass switch for the next block. [owning thread]
  virtual void SetBypass(bool bypassed) = 0;
  // Processes frames (at most maxBlock) samples; frames may be 0 to deliver
  // queued parameter changes only. [owning thread; no allocation once the
  // first block of the prepared size has run]
  virtual void Process(const double* input, double* output, int frames) = 0;
};

// Creates instances; one per channel of each file. Create may be called from
// several threads at once.
class ExpanderFactory {
public:
  virtual ~ExpanderFactory() = default;
  virtual std::unique_ptr<MonoExpander> Create() = 0;  // [any thread]
  // What was loaded, for messages (e.g. the module's path).
  virtual std::string Description() const = 0;
  // The parameters as the plug-in describes them; none when the instances do
  // not come from a module.
  virtual ParameterList Parameters() const { return {}; }
};

}  // namespace OruCli
