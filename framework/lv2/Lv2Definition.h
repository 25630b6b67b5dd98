// What a module tells the LV2 binding about each plug-in it holds: the URI, the
// audio ports (LV2 ports are fixed, so every channel layout is a plug-in of its
// own), the output control ports and whether a latency port reports the
// plug-in's latency. Parameters, presets and names come from the plug-in itself.
#pragma once

#include <cstdint>

class IPluginCore;
class Lv2UiEdits;

// A value the plug-in reports to the host after each block (a meter, a gain reduction).
struct Lv2OutputControl {
  const char* symbol;
  const char* name;
  float minimum;
  float maximum;
  float defaultValue;
  const char* unit;  // the plug-in's unit label ("dB", "ms", ...), or ""
  // [audio thread, under PlugLock; no allocation]
  float (*read)(IPluginCore& plug);
  // [UI thread] the value the host delivered to the UI, into the UI's own
  // plug-in (where its editor's meters look); none when no editor shows it.
  void (*show)(IPluginCore& plug, float value);
  bool toggled;  // 0 or 1: a light
};

struct Lv2PluginDefinition {
  const char* uri;
  const char* pluginClass;  // an lv2: class name such as "ExpanderPlugin"
  const char* homepage;
  int32_t audioInputs;      // core input channels 0..audioInputs-1
  int32_t sidechainInputs;  // the key channels the plug-in takes apart (ArrangeChannels)
  int32_t audioOutputs;
  bool latencyPort;
  const Lv2OutputControl* outputControls;
  int32_t outputControlCount;
  // [main thread; allocates] a new plug-in, owned by the caller; none on failure.
  IPluginCore* (*create)();
  // [UI thread; allocates] the plug-in whose editor is the UI (an
  // Lv2UiPlugin), or none for a plug-in without a UI.
  IPluginCore* (*createUi)(Lv2UiEdits* edits);
  // The name hosts list (doap:name), or none for the plug-in's own.
  const char* name;
};

// Supplied by the module: its plug-ins, in lv2_descriptor order.
int32_t Lv2PluginCount();
const Lv2PluginDefinition* Lv2PluginAt(int32_t index);
