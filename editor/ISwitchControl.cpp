/*
 * Maps a normalized value to one of a fixed number of entries and back. Mouse, wheel and keys all
 * work out a target from Entry() and hand it to Select(), which clamps it and sets the value. Draw
 * only shows the frame for the current value.
 */
#include "editor/ISwitchControl.h"

#include <algorithm>
#include <cmath>

#include "editor/IEditor.h"

ISwitchControl::ISwitchControl(IPluginCore* plugIn, int x, int y, int index, const BitmapRecord& filmstrip)
    : IControl(plugIn, FrameRect(x, y, filmstrip), index, BlendSpec{BlendAlpha, 1.0f}),
      bitmap(filmstrip),
      entries(std::max(1, filmstrip.frameCount)) {
  // Two quick clicks are two steps, each a gesture of its own.
  doubleClickAsDown = true;
}

int ISwitchControl::Entry() const {
  if (entries <= 1) return 0;
  const double v = std::min(1.0, std::max(0.0, Value()));
  // Entries sit at equal steps from 0 to 1: with 4 entries, 0.6 gives 1.8 and rounds to entry 2.
  return static_cast<int>(std::lround(v * (entries - 1)));
}

void ISwitchControl::Select(int e) {
  e = std::min(entries - 1, std::max(0, e));
  const double v = entries > 1 ? static_cast<double>(e) / (entries - 1) : 0.0;
  // A step past either end clamps back to the current entry and stops here, so nothing is set or
  // redrawn.
  if (v == Value()) return;
  SetValue(v);
  MarkDirty(true);
}

void ISwitchControl::MouseDown(int x, int y, const MouseMods& mods) {
  if (mods.right) {
    IControl::MouseDown(x, y, mods);
    return;
  }
  Select((Entry() + 1) % entries);
}

void ISwitchControl::MouseWheel(int, int, const MouseMods&, int notches) { Select(Entry() + notches); }

bool ISwitchControl::KeyDown(int, int, int key) {
  switch (key) {
    case ::KeySpace: Select((Entry() + 1) % entries); return true;
    case ::KeyUp:
    case ::KeyRight:
    case ::KeyPageUp: Select(Entry() + 1); return true;
    // The :: is needed: inside this class plain KeyDown names the method, not the key code.
    case ::KeyDown:
    case ::KeyLeft:
    case ::KeyPageDown: Select(Entry() - 1); return true;
    case ::KeyHome: Select(0); return true;
    case ::KeyEnd: Select(entries - 1); return true;
    case ::KeyDelete:
    case ::KeyBackspace:
      // A negative default selects nothing, yet the key still counts as handled.
      if (DefaultValue() >= 0.0) Select(static_cast<int>(std::lround(DefaultValue() * (entries - 1))));
      return true;
    default: return false;
  }
}

bool ISwitchControl::Draw(IEditor& graphics) { return DrawFrameOf(graphics, bitmap); }
