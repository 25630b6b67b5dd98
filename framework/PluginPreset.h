// One preset of a plug-in: a name and the state chunk captured for it. The
// plug-in base owns a fixed list of them; a preset's chunk is written once, when
// it becomes initialised, and only read afterwards.
#pragma once

#include <cstddef>

#include "framework/StateChunk.h"

constexpr size_t kPresetNameSize = 256;

struct PluginPreset {
  PluginPreset();
  // Copies the name, cut to fit its field.
  void SetName(const char* text);

  bool initialised = false;
  char name[kPresetNameSize] = {};
  StateChunk chunk;
};
