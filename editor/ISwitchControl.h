// A switch for a list parameter, drawn from a filmstrip with one frame per
// entry (frame 1 the first entry). A click steps to the next entry, wrapping
// after the last, as one host gesture (a quick second click steps again);
// the wheel and the step keys move one entry without wrapping, Space steps
// as a click does, Home and End pick the first and last, Delete and
// Backspace the default.
#pragma once

#include "editor/IControl.h"

class ISwitchControl : public IControl {
public:
  // rect is one frame at (x, y); blend is alpha at weight 1; the entry count
  // is the filmstrip's frame count.
  ISwitchControl(IPluginCore* plug, int x, int y, int paramIndex, const BitmapRecord& bitmap);

  // [main thread]
  void MouseDown(int x, int y, const MouseMods& mods) override;
  void MouseWheel(int x, int y, const MouseMods& mods, int notches) override;
  bool KeyDown(int x, int y, int key) override;
  bool Draw(IEditor& graphics) override;

  int EntryCount() const { return entries; }
  // The entry the value shows, from 0.
  int Entry() const;

protected:
  // To entry e (clamped), pushed when it changes.
  void Select(int e);

  BitmapRecord bitmap;
  int entries;
};
