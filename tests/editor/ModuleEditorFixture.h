// What the Win32 and X11 module editor suites share beyond the products: the
// plug-in brought up as a host does, its values, the calls a test counts and
// the product's own parameter conversions. Reading the screen, waiting and
// sending input stay with each suite.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace EditorImage
