// What the Win32 and X11 module editor suites share beyond the products: the
// plug-in brought up as a host does, its values, the calls a test counts, the
// cases whose values do not depend on the window system and the checks after
// them. Reading the screen, waiting and sending input stay with each suite.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "editor/IGainReductionMeter.h"
#include "editor/ILevelMeter.h"
#include "editor/ILightControl.h"
#include "tests/editor/ModuleEditorProducts.h"
#include "tools/host/Host.h"

namespace EditorImage {

// The module loaded, the plug-in initialised, its buses arranged (the gate's
// inactive Sidechain with the main one), set up, active and processing.
inline void OpenPlugin(const Product& product, const std::string& modulePath,
                       std::unique_ptr<Host::Module>& module, std::unique_ptr<Host::Plugin>& plugin) {
  using namespace Vst3;
  std::string error;
  module = Host::Module::Load(modulePath, &error);
  ASSERT_TRUE(module) << error;
  plugin = module->CreatePlugin(0, &error);
  ASSERT_TRUE(plugin) << error;
  ASSERT_EQ(plugin->Initialize(), kResultOk);
  if (product.gate)
    ASSERT_EQ(plugin->SetBusArrangements({SpeakerArr::kMono, SpeakerArr::kMono}, {SpeakerArr::kMono}),
              kResultOk);
  else
    ASSERT_EQ(plugin->SetBusArrangements({SpeakerArr::kMono}, {SpeakerArr::kMono}), kResultOk);
  ASSERT_EQ(plugin->Setup(44100.0, 256, 32), kResultOk);
  ASSERT_EQ(plugin->SetActive(true), kResultOk);
  plugin->SetProcessing(true);  // may answer kNotImplemented, as the SDK does
}

// The view first, then the plug-in, then its module.
inline void ClosePlugin(Host::Ref<Vst3::IPluginView>& view, std::unique_ptr<Host::Plugin>& plugin,
                        std::unique_ptr<Host::Module>& module) {
  if (view) view->removed();
  view.reset();
  plugin.reset();
  module.reset();
}

// Every parameter's value, by ID.
inline std::vector<double> KnobValues(const Host::Plugin& plugin, const Product& product) {
  std::vector<double> v;
  for (int id = 0; id < product.paramCount; ++id)
    v.push_back(plugin.Normalized(static_cast<Vst3::ParamID>(id)));
  return v;
}

// One block of a constant input, with the host's parameter changes if given.
inline void ProcessBlock(Host::Plugin& plugin, int frames, float value,
                         Host::ParameterChanges* changes = nullptr) {
  std::vector<std::vector<float>> in(1, std::vector<float>(static_cast<size_t>(frames), value)), out;
  if (changes)
    ASSERT_EQ(plugin.Process(in, out, frames, changes), Vst3::kResultOk);
  else
    ASSERT_EQ(plugin.Process(in, out, frames), Vst3::kResultOk);
}

// One silent block in which the host moves parameter id to a normalised value.
inline void Automate(Host::Plugin& plugin, Vst3::ParamID id, double value) {
  Host::ParameterChanges changes;
  changes.Add(id, 0, value);
  ProcessBlock(plugin, 64, 0.0f, &changes);
}

// No performEdit repeats the one before it (a drag pinned at an end, a
// sideways move).
inline std::string RepeatedEdit(const std::vector<Host::HandlerCall>& calls) {
  for (size_t i = 1; i < calls.size(); ++i) {
    if (calls[i].kind == Host::HandlerCall::kPerformEdit &&
        calls[i - 1].kind == Host::HandlerCall::kPerformEdit && calls[i].id == calls[i - 1].id &&
        calls[i].value == calls[i - 1].value)
      return "call " + std::to_string(i) + " repeats " + std::to_string(calls[i].value);
  }
  return "";
}

inline int Count(const std::vector<Host::HandlerCall>& calls, Host::HandlerCall::Kind kind) {
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [&](const Host::HandlerCall& c) { return c.kind == kind; }));
}

// The value of parameter id of a product at a plain value, as the product built into this program has it.
inline double ToNormalized(const Product& product, Vst3::ParamID id, double plain) {
  std::unique_ptr<IPluginCore> local;
  if (product.gate)
    local = std::make_unique<OruGate>();
  else
    local = std::make_unique<OruExpander>();
  return local->ParamAt(static_cast<int32_t>(id))->ToNormalized(plain);
}

// The value prompt's cases: the text typed into it, then Return or Escape.
struct PromptCase {
  const char* name;
  const char* typed;
  bool escape;   // ended with Escape, not Return
  bool commits;  // and what it commits:
  double plain;
};
inline const PromptCase kPromptCases[] = {
    {"Return commits", "-42", false, true, -42.0},
    {"refused text", "abc", false, false, 0.0},
    {"Escape cancels", "-20", true, false, 0.0},
};

// Once the prompt on parameter id has closed: a commit is one gesture to the
// typed value, anything else reaches the host not at all.
inline void ExpectPromptOutcome(const PromptCase& c, Host::Plugin& plugin, const Product& product,
                                Vst3::ParamID id, double before) {
  const std::vector<Host::HandlerCall>& calls = plugin.Handler().Calls();
  if (c.commits) {
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(Host::GestureFault(calls), "");
    EXPECT_EQ(calls[1].kind, Host::HandlerCall::kPerformEdit);
    EXPECT_EQ(calls[1].id, id);
    EXPECT_NEAR(plugin.Normalized(id), ToNormalized(product, id, c.plain), 1e-9);
  } else {
    EXPECT_TRUE(calls.empty()) << calls.size();
    EXPECT_EQ(plugin.Normalized(id), before);
  }
}

// The view's size at each content scale, for either product.
struct ContentScaleCase {
  float factor;
  int width, height;  // OruExpander's
  int gateWidth, gateHeight;
};
inline const ContentScaleCase kContentScaleCases[] = {{1.0f, 369, 100, 600, 220},
                                                      {1.25f, 461, 125, 750, 275},
                                                      {1.5f, 554, 150, 900, 330},
                                                      {2.0f, 738, 200, 1200, 440},
                                                      {3.0f, 1107, 300, 1800, 660}};

inline void ExpectContentScaleSizes(Vst3::IPluginView* view, Vst3::IPlugViewContentScaleSupport* scale,
                                    const Product& product) {
  for (const ContentScaleCase& c : kContentScaleCases) {
    SCOPED_TRACE(c.factor);
    EXPECT_EQ(scale->setContentScaleFactor(c.factor), Vst3::kResultOk);
    Vst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), Vst3::kResultTrue);
    EXPECT_EQ(size.right - size.left, product.gate ? c.gateWidth : c.width);
    EXPECT_EQ(size.bottom - size.top, product.gate ? c.gateHeight : c.height);
  }
}

// The scales an open view goes through, largest first: the largest the test
// screen shows whole (3, or 2 for OruGate), then smaller ones.
inline std::vector<float> OpenScaleFactors(const Product& product) {
  return product.gate ? std::vector<float>{2.0f, 1.5f} : std::vector<float>{3.0f, 2.0f, 1.5f};
}

// OruGate's meters: a loud key, block after block, until the key meter shows
// its level (held while it lasts), the light is on and gain reduction shows
// (the gate opened from -80 dB); then silence, the blocks still coming, until
// the gate closes after its hold and the light goes off. tick lets the
// editor repaint and screen reads its window back, both the suite's own; rest
// is the picture with no blocks.
template <typename Tick, typename Screen>
void LoudKeyThenSilence(Host::Plugin& plugin, const ProductReference& reference,
                        const std::vector<double>& values, const Pixels& rest, Tick tick, Screen screen) {
  const auto level = reference.Places<ILevelMeter>();
  const auto gain = reference.Places<IGainReductionMeter>();
  const auto light = reference.Places<ILightControl>();
  ASSERT_FALSE(level.empty() || gain.empty() || light.empty());
  auto shows = [&](const Pixels& want, const Rect& r) { return SameImage(Crop(screen(), r), Crop(want, r)); };

  const MeterReading loud{static_cast<float>(20.0 * std::log10(0.5)), -80.0f, true};
  const Pixels lit = reference.Render(values, &loud);
  bool moved = false;
  for (int i = 0; i < 125 && !moved; ++i) {
    ASSERT_NO_FATAL_FAILURE(ProcessBlock(plugin, 256, 0.5f));
    tick();
    moved = shows(lit, level[0].second) && shows(lit, light[0].second) && !shows(rest, gain[0].second);
  }
  EXPECT_TRUE(moved) << shows(lit, level[0].second) << shows(lit, light[0].second);

  const MeterReading quiet{GateMeters::kFloorDb, 0.0f, false};
  const Pixels off = reference.Render(values, &quiet);
  bool closed = false;
  for (int i = 0; i < 125 && !closed; ++i) {
    ASSERT_NO_FATAL_FAILURE(ProcessBlock(plugin, 256, 0.0f));
    tick();
    closed = shows(off, light[0].second);
  }
  EXPECT_TRUE(closed);
}

}  // namespace EditorImage
