// The product under test, inside the fuzz program: its factory (linked in from
// the product's module sources, so coverage reaches the plug-in's code) and a
// fresh instance driven through the host library, exactly as a host drives the
// loaded module. One program per product: every module names its entry the same.
#pragma once

#include <memory>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "tools/host/Host.h"

extern "C" Vst3::IPluginFactory* ORU_VST3_CALL GetPluginFactory();

namespace OruFuzz {

// The factory's first class, created and initialised, mono in and out.
inline std::unique_ptr<Host::Plugin> NewPlugin() {
  Host::Ref<Vst3::IPluginFactory> factory(GetPluginFactory());
  ORU_FUZZ_CHECK(factory, "no factory");
  Vst3::PClassInfo info{};
  ORU_FUZZ_CHECK(factory->getClassInfo(0, &info) == Vst3::kResultOk, "no class 0");
  void* obj = nullptr;
  ORU_FUZZ_CHECK(
      factory->createInstance(info.cid, Vst3::IComponent::kIid.Data(), &obj) == Vst3::kResultOk && obj,
      "createInstance refused");
  auto plugin = std::make_unique<Host::Plugin>(static_cast<Vst3::IComponent*>(obj));
  // A separate controller class would need the host library's module path.
  ORU_FUZZ_CHECK(plugin->Controller(), "the component is not its own controller");
  ORU_FUZZ_CHECK(plugin->Initialize() == Vst3::kResultOk, "initialize refused");
  // Mono in and out; a product with a sidechain bus gets a mono key too.
  const bool mono =
      plugin->SetBusArrangements({Vst3::SpeakerArr::kMono}, {Vst3::SpeakerArr::kMono}) == Vst3::kResultOk ||
      plugin->SetBusArrangements({Vst3::SpeakerArr::kMono, Vst3::SpeakerArr::kMono},
                                 {Vst3::SpeakerArr::kMono}) == Vst3::kResultOk;
  ORU_FUZZ_CHECK(mono, "mono in, mono out refused");
  return plugin;
}

inline std::vector<Vst3::ParameterInfo> Parameters(Host::Plugin& plugin) {
  std::vector<Vst3::ParameterInfo> all;
  for (Vst3::int32 i = 0; i < plugin.ParameterCount(); ++i) {
    Vst3::ParameterInfo info{};
    ORU_FUZZ_CHECK(plugin.ParameterInfo(i, info), "parameter %d has no info", static_cast<int>(i));
    all.push_back(info);
  }
  return all;
}

}  // namespace OruFuzz
