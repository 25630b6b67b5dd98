// What the tool needs from one mono expander instance, independent of how the
// instance is obtained. The real implementation loads the plug-in module through
// the project's VST3 test host; keeping this seam small lets the file handling,
// analysis and plotting be built and tested without a module.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/Parameters.h"

namespace OruCli {

// The parameters in the order of the saved state (also the IDs the plug-in
// gives them; the command line takes IDs from the module itself).
enum ParamId : int { kAttack = 0, kRelease = 1, kThreshold = 2, kSlope = 3, kSoftness = 4 };
constexpr int kParamCount = 5;

// Plain parameter values plus the bypass flag: the content of a saved state.
// OruExpander's fixed record fills values; a tagged record (OruGate's
// "OGAT": every parameter by ID) fills byId instead.
struct ExpanderState {
  double values[kParamCount] = {10.0, 10.0, 0.0, 2.0, -2.0};
  bool bypassed = false;
  bool tagged = false;
  std::vector<std::pair<std::uint32_t, double>> byId = {};  // in the record's order

  // The value of a parameter by the module's ID, from whichever record this is.
  std::optional<double> Value(std::uint32_t id) const;
  void SetValue(std::uint32_t id, double value);
};

// The 44-byte saved state: five little-endian doubles, then a 32-bit bypass word.
constexpr std::size_t kStateBytes = 44;
// The tagged state: "OGAT", uint32 version 1, uint32 count, count x (uint32
// ID, float64 value), uint32 bypass, all little-endian.
constexpr char kTaggedMagic[] = "OGAT";
std::vector<std::uint8_t> EncodeState(const ExpanderState& state);
// False when the bytes are neither a 44-byte state nor a whole tagged one.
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
  // The channels of the main buses and of the key input (0: none) the
  // instance is arranged for; called before Prepare. This seam's own
  // instances are mono without a key. [owning thread]
  virtual void Arrange(int channels, int keyChannels) {
    if (channels != 1 || keyChannels != 0) throw ModuleError("the plug-in runs mono instances only");
  }
  // Frames of every arranged channel (and of the key's, null without one).
  // [owning thread]
  virtual void ProcessChannels(const double* const* input, double* const* output, const double* const* key,
                               int frames) {
    (void)key;
    Process(input[0], output[0], frames);
  }
  // The delay the plug-in reports between its input and its output, in
  // samples, once prepared and set. [owning thread]
  virtual int LatencySamples() { return 0; }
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
