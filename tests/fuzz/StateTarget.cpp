// state: the fuzzer's bytes as a saved state, through the component's setState,
// the controller's setComponentState and the controller's setState, each from
// a stream of those bytes. Whatever was accepted or refused, the plug-in then
// still answers getState with a state it accepts back unchanged, processes a
// block with finite output, and every parameter reads back within 0..1.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/fuzz/ProductPlugin.h"

using namespace Vst3;

namespace {

void CheckStillSound(Host::Plugin& plugin) {
  for (const ParameterInfo& info : OruFuzz::Parameters(plugin)) {
    const double v = plugin.Normalized(info.id);
    ORU_FUZZ_CHECK(v >= 0.0 && v <= 1.0, "parameter %u reads %g", static_cast<unsigned>(info.id), v);
  }
  tresult r = kResultFalse;
  plugin.GetState(Host::StateSide::kController, &r);
  ORU_FUZZ_CHECK(r == kResultOk, "the controller's getState answers %d", static_cast<int>(r));
  const std::vector<std::uint8_t> saved = plugin.GetState(Host::StateSide::kComponent, &r);
  ORU_FUZZ_CHECK(r == kResultOk, "the component's getState answers %d", static_cast<int>(r));
  ORU_FUZZ_CHECK(plugin.SetState(Host::StateSide::kComponent, saved) == kResultOk,
                 "its own state of %zu bytes is refused", saved.size());
  ORU_FUZZ_CHECK(plugin.GetState(Host::StateSide::kComponent) == saved,
                 "its own state does not read back unchanged");
  ORU_FUZZ_CHECK(plugin.Setup(48000.0, 256, 64) == kResultOk, "setupProcessing refused");
  ORU_FUZZ_CHECK(plugin.SetActive(true) == kResultOk, "setActive refused");
  plugin.SetProcessing(true);
  std::vector<std::vector<double>> in(1, std::vector<double>(256)), out(1);
  for (std::size_t k = 0; k < in[0].size(); ++k)
    in[0][k] = k % 64 < 32 ? 0.5 * std::sin(0.05 * static_cast<double>(k)) : 0.0;
  ORU_FUZZ_CHECK(plugin.Process(in, out, 256) == kResultOk, "process refused");
  for (double y : out[0]) ORU_FUZZ_CHECK(std::isfinite(y), "output %g", y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  auto plugin = OruFuzz::NewPlugin();
  const tresult component = plugin->SetState(Host::StateSide::kComponent, bytes);
  {
    Host::MemoryStream stream(bytes);
    plugin->Controller()->setComponentState(&stream);
  }
  plugin->SetState(Host::StateSide::kController, bytes);
#if defined(ORU_FUZZ_PLANT_STATE)
  const std::vector<std::uint8_t> now = plugin->GetState(Host::StateSide::kComponent);
  ORU_FUZZ_PLANTED(component == kResultOk && size == 44 && now.size() == 44 &&
                       !std::equal(bytes.begin() + 40, bytes.end(), now.begin() + 40),
                   "an accepted state whose bypass word reads back differently");
#else
  (void)component;
#endif
  CheckStillSound(*plugin);
  return 0;
}
