// The port list of one LV2 plug-in, shared by the binding and the Turtle
// generator so the two can never disagree. Order: the plug-in's parameters in
// parameter-ID order (port index = parameter ID), the enabled port, audio
// inputs, sidechain inputs, audio outputs, output controls, the latency port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/lv2/Lv2Definition.h"

class IPluginCore;

enum class Lv2PortKind { kParameter, kEnabled, kAudioIn, kSidechainIn, kAudioOut, kControlOut, kLatency };

struct Lv2ScalePoint {
  float value;
  std::string label;
};

struct Lv2Port {
  Lv2PortKind kind = Lv2PortKind::kParameter;
  int32_t index = 0;  // parameter, core channel, sidechain channel or output-control index
  std::string symbol;
  std::string name;
  float minimum = 0.0f;
  float maximum = 1.0f;
  float defaultValue = 0.0f;
  std::string unit;  // the plug-in's label; Lv2UnitUri turns it into a unit
  bool integer = false;
  bool enumeration = false;
  bool toggled = false;
  std::vector<Lv2ScalePoint> scalePoints;

  bool IsAudio() const {
    return kind == Lv2PortKind::kAudioIn || kind == Lv2PortKind::kSidechainIn ||
           kind == Lv2PortKind::kAudioOut;
  }
  bool IsOutput() const {
    return kind == Lv2PortKind::kAudioOut || kind == Lv2PortKind::kControlOut ||
           kind == Lv2PortKind::kLatency;
  }
};

// [main thread; allocates]
std::vector<Lv2Port> Lv2PortLayout(const Lv2PluginDefinition& def, const IPluginCore& plug);
// A title in lower-case snake form: "Key high-pass" -> "key_high_pass".
std::string Lv2Symbol(const char* title);
// The units: URI of a unit label ("ms" -> ".../units#ms"), or "" for none.
std::string Lv2UnitUri(const std::string& label);
