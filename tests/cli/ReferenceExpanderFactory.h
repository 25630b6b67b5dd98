// A MonoExpander backed by the plain reference computation, so the tool's file
// handling can be tested without a plug-in module. It keeps the same host-side
// contract: parameter changes take effect with the next block, the state is
// the plug-in's 44 bytes.
#pragma once

#include <memory>
#include <optional>

#include "cli/MonoExpander.h"
#include "tests/support/ExpanderReference.h"

namespace OruTest {

class ReferenceMonoExpander : public OruCli::MonoExpander {
public:
  void Prepare(double rate, int maxBlock, bool) override {
    sampleRate = rate;
    block = maxBlock;
  }
  void SetState(const std::vector<std::uint8_t>& bytes) override {
    if (!OruCli::DecodeState(bytes, state)) throw OruCli::ModuleError("bad state");
    dirty = true;
  }
  std::vector<std::uint8_t> GetState() override { return OruCli::EncodeState(state); }
  void SetParameter(std::uint32_t id, double plain) override {
    state.values[id] = plain;
    dirty = true;
  }
  void SetBypass(bool b) override { state.bypassed = b; }
  void Process(const double* in, double* out, int frames) override {
    if (frames > block) throw OruCli::ModuleError("block too long");
    // A fresh reference would lose the smoother's history; settings only
    // change before the first block in these tests.
    if (dirty || !reference) {
      ExpanderSettings s{state.values[0], state.values[1], state.values[2], state.values[3], state.values[4]};
      reference.emplace(s, sampleRate);
      dirty = false;
    }
    for (int k = 0; k < frames; ++k) out[k] = state.bypassed ? in[k] : reference->Process(in[k]);
  }

private:
  OruCli::ExpanderState state;
  std::optional<ExpanderReference> reference;
  double sampleRate = 44100.0;
  int block = 0;
  bool dirty = true;
};

class ReferenceExpanderFactory : public OruCli::ExpanderFactory {
public:
  std::unique_ptr<OruCli::MonoExpander> Create() override {
    return std::make_unique<ReferenceMonoExpander>();
  }
  std::string Description() const override { return "reference"; }
};

}  // namespace OruTest
