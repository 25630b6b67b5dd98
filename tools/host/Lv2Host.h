// oru_host_lv2: a small LV2 host for tests, on lilv. It loads one bundle folder
// into a world of its own, instantiates a plug-in by URI with urid:map and
// (when asked) the options feature announcing bufsz:maxBlockLength, connects
// every control port to a value of its own, and leaves the audio ports to the
// caller:
//
//   auto plug = Host::Lv2Plugin::Load("build/OruExpander.lv2", uri, 48000.0, 512, &error);
//   plug->Control("threshold") = -40.0f;
//   plug->ConnectAudio("in", in); plug->ConnectAudio("out", out);
//   plug->Activate(); plug->Run(frames); plug->Deactivate();
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

namespace Host {

struct Lv2PortInfo {
  std::string symbol;
  std::string name;
  bool audio = false;
  bool output = false;
  float minimum = 0.0f;
  float maximum = 0.0f;
  float defaultValue = 0.0f;
  std::string unit;                     // units:unit URI, or ""
  std::string designation;              // lv2:designation URI, or ""
  std::vector<std::string> properties;  // lv2:portProperty URIs
  std::vector<std::pair<float, std::string>> scalePoints;
};

struct Lv2Preset {
  std::string uri;
  std::string label;
};

class Lv2Plugin {
public:
  // maxBlock > 0 is announced to the plug-in; 0 gives it no options at all.
  // None, with a reason in *error, when the bundle or plug-in cannot be loaded.
  static std::unique_ptr<Lv2Plugin> Load(const std::string& bundleDir, const std::string& uri,
                                         double sampleRate, int32_t maxBlock, std::string* error = nullptr);
  ~Lv2Plugin();
  Lv2Plugin(const Lv2Plugin&) = delete;
  Lv2Plugin& operator=(const Lv2Plugin&) = delete;

  uint32_t PortCount() const { return static_cast<uint32_t>(ports.size()); }
  const Lv2PortInfo& Port(uint32_t index) const { return ports[index]; }
  // The port's index, or -1.
  int32_t PortIndex(const std::string& symbol) const;
  // The value connected to a control port (input or output); throws for an unknown symbol.
  float& Control(const std::string& symbol);
  void ConnectAudio(const std::string& symbol, float* data);

  void Activate();
  void Deactivate();
  void Run(uint32_t frames);

  // The plug-in's presets as the world lists them.
  std::vector<Lv2Preset> Presets() const;
  // The port values a preset sets, by symbol, as lilv reads them; empty when unknown.
  std::map<std::string, float> PresetValues(const std::string& presetUri);
  // lilv_state_restore onto the control values; false when the preset is unknown.
  bool LoadPreset(const std::string& presetUri);

  const LV2_Descriptor* Descriptor() const;
  LV2_Handle Handle() const;
  const LilvPlugin* LilvHandle() const { return plugin; }
  const LV2_Feature* MapFeature() const { return &mapFeature; }

private:
  Lv2Plugin() = default;
  static LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri);
  LilvState* PresetState(const std::string& presetUri);

  LilvWorld* world = nullptr;
  const LilvPlugin* plugin = nullptr;
  LilvInstance* instance = nullptr;
  bool active = false;
  std::map<std::string, LV2_URID> uris;
  LV2_URID_Map map{};
  LV2_Feature mapFeature{};
  LV2_Feature optionsFeature{};
  int32_t maxBlockValue = 0;
  std::vector<LV2_Options_Option> options;
  std::vector<const LV2_Feature*> features;
  std::vector<Lv2PortInfo> ports;
  std::vector<float> values;  // one per port; audio ports leave theirs unused
};

// The plug-in's ui:X11UI as a host embeds it: its binary loaded, instantiated
// in a parent window with ui:parent, ui:resize, urid:map and (when offered)
// ui:touch, driven by its idle interface. What it writes and touches is kept.
class Lv2Ui {
public:
  struct Write {
    uint32_t port;
    float value;
  };
  struct Touch {
    uint32_t port;
    bool grabbed;
  };

  // None, with a reason in *error, when the plug-in has no X11 UI or it fails.
  // scaleFactor > 0 is announced as the option ui:scaleFactor.
  static std::unique_ptr<Lv2Ui> Open(const Lv2Plugin& plugin, uint32_t parentWindow, bool offerTouch,
                                     std::string* error = nullptr, float scaleFactor = 0.0f);
  // cleanup, then the binary is unloaded.
  ~Lv2Ui();
  Lv2Ui(const Lv2Ui&) = delete;
  Lv2Ui& operator=(const Lv2Ui&) = delete;

  uint32_t Widget() const { return widget; }
  // The size the UI asked for through ui:resize (0 until then).
  int RequestedWidth() const { return width; }
  int RequestedHeight() const { return height; }
  // One idle call; its answer (0 while the UI wants to stay open).
  int Idle();
  void PortEvent(uint32_t port, float value);

  std::vector<Write> writes;
  std::vector<Touch> touches;

private:
  Lv2Ui() = default;
  void* library = nullptr;
  const LV2UI_Descriptor* descriptor = nullptr;
  void* handle = nullptr;
  const void* idle = nullptr;
  uint32_t widget = 0;
  int width = 0, height = 0;
  // The features the UI may keep and call later.
  LV2UI_Resize resize{};
  LV2UI_Touch touch{};
  LV2_Feature parentFeature{}, resizeFeature{}, touchFeature{}, optionsFeature{};
  float scale = 0.0f;
  LV2_Options_Option options[2]{};
};

}  // namespace Host
