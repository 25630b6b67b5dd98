// What OruGate's LV2 modules hold: the gate as a mono and a stereo plug-in
// (LV2 ports are fixed), each with a sidechain key of the same width, the
// meters as output controls and the lookahead as the latency port; its
// editor as the UI of both, its meters fed from those output ports.
#include <algorithm>
#include <atomic>

#include "framework/lv2/Lv2Definition.h"
#include "framework/lv2/Lv2UiPlugin.h"
#include "gate/GateIdentity.h"
#include "gate/GateMeters.h"
#include "gate/GateParams.h"
#include "gate/OruGate.h"

namespace {

IPluginCore* CreateGate() { return new OruGate(); }
IPluginCore* CreateGateUi(Lv2UiEdits* edits) { return new Lv2UiPlugin<OruGate>(edits); }

GateMeters& MetersOf(IPluginCore& plug) { return static_cast<OruGate&>(plug).Meters(); }

constexpr float kLoudestKeyDb = 24.0f;

// On the UI side each delivered value counts as a publication: hosts send
// the ports in any order, and a block may change only some of them.
template <class T>
void Show(GateMeters& m, std::atomic<T>& meter, T value) {
  meter.store(value, std::memory_order_relaxed);
  m.blocks.fetch_add(1, std::memory_order_release);
}

// The values as the last block published them.
const Lv2OutputControl kMeters[] = {
    {"gain_reduction", "Gain reduction", static_cast<float>(OruGateParams::kGainReductionFloor), 0.0f, 0.0f,
     "dB", [](IPluginCore& p) { return MetersOf(p).gainReductionDb.load(std::memory_order_relaxed); },
     [](IPluginCore& p, float v) { Show(MetersOf(p), MetersOf(p).gainReductionDb, v); }, false},
    {"key_level", "Key level", GateMeters::kFloorDb, kLoudestKeyDb, GateMeters::kFloorDb, "dB",
     [](IPluginCore& p) {
       return std::min(MetersOf(p).keyLevelDb.load(std::memory_order_relaxed), kLoudestKeyDb);
     },
     [](IPluginCore& p, float v) { Show(MetersOf(p), MetersOf(p).keyLevelDb, v); }, false},
    {"gate_open", "Gate open", 0.0f, 1.0f, 0.0f, "",
     [](IPluginCore& p) { return MetersOf(p).open.load(std::memory_order_relaxed) ? 1.0f : 0.0f; },
     [](IPluginCore& p, float v) { Show(MetersOf(p), MetersOf(p).open, v > 0.5f); }, true},
};

constexpr int32_t kMeterCount = static_cast<int32_t>(sizeof kMeters / sizeof kMeters[0]);

// URIs and symbols are stable forever: sessions store them.
const Lv2PluginDefinition kGates[] = {
    {"https://pemberlix.example/lv2/OruGate-mono", "GatePlugin", OruGateIdentity::kVendorUrl, 1, 1, 1, true,
     kMeters, kMeterCount, CreateGate, CreateGateUi, "OruGate Mono"},
    {"https://pemberlix.example/lv2/OruGate-stereo", "GatePlugin", OruGateIdentity::kVendorUrl, 2, 2, 2, true,
     kMeters, kMeterCount, CreateGate, CreateGateUi, "OruGate Stereo"},
};

}  // namespace

int32_t Lv2PluginCount() { return 2; }
const Lv2PluginDefinition* Lv2PluginAt(int32_t index) {
  return index >= 0 && index < Lv2PluginCount() ? &kGates[index] : nullptr;
}
