// The base of every editor control: one rectangle that draws itself and may be
// bound to one plug-in parameter, whose value it holds normalised (0..1).
// Mouse gestures become new values pushed to the plug-in (MarkDirty(true));
// values from the plug-in arrive through ReceiveValue and only mark the
// control dirty (MarkDirty(false)), so they never echo back.
//
// Threads: ReceiveValue and ReceiveAuxValue may run on the audio thread; all
// else runs on the main thread. value, defaultValue and the draw flags are
// atomics for that hand-over. dirty and redrawAgain share one atomic word so
// that a value pushed while a paint pass cleans the control is never lost.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "editor/EditorTypes.h"

class IPluginCore;
class IEditor;
class ITextLabel;

class IControl {
public:
  struct AuxParam {
    AuxParam(double v, int index) : value(v), paramIndex(index) {}
    std::atomic<double> value;
    int paramIndex;
  };

  IControl(IPluginCore* plug, const Rect& rect, int paramIndex, const BlendSpec& blend);
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  virtual ~IControl();
  // [main thread] A right press prompts for a value (prompt is off here).
  virtual void MouseDown(int x, int y, const MouseMods& mods);
  virtual void MouseUp(int x, int y, const MouseMods& mods);
  // [main thread] dx, dy: movement since the previous drag step.
  virtual void MouseDrag(int x, int y, int dx, int dy, const MouseMods& mods);
  // [main thread] Back to the first value received, pushed to the plug-in.
  virtual void MouseDoubleClick(int x, int y, const MouseMods& mods);
  // [main thread] 0.01 per notch, 0.001 with shift or ctrl.
  virtual void MouseWheel(int x, int y, const MouseMods& mods, int notches);
  virtual bool KeyDown(int x, int y, int key);
  virtual void MouseOver(int x, int y, const MouseMods& mods);
  virtual void MouseOut();
  // [main thread] Draws into the context's drawBitmap, clipped to drawArea.
  virtual bool Draw(IEditor& graphics) = 0;
  // [main or audio thread; no allocation] A normalised value from the plug-in.
  virtual void ReceiveValue(double v);
  virtual void TextEntered(const char* text);
  virtual void SetHidden(bool hide);
  virtual void SetGrayed(bool gray);
  virtual bool HitTest(int x, int y) const;
  // Clamps value, marks dirty, and with pushToPlugin sends it to the plug-in
  // and updates the labels.
  virtual void MarkDirty(bool pushToPlugin);
  // [main thread] dirty = redrawAgain, redrawAgain = false, as one step.
  virtual void MarkClean();
  virtual bool NeedsDraw() const;
  // [main thread] Each tick of the editor's timer, before the dirty area is collected.
  virtual void Idle();
  // [main or audio thread; no allocation]
  virtual void ReceiveAuxValue(int auxIndex, double v);

  // Where the editor's value read-out of this control shows (none: never).
  enum ReadoutPlace : int32_t { ReadoutNone = 0, ReadoutBelow = 1, ReadoutAbove = 2 };
  int ReadoutPlacement() const { return readoutPlace; }
  void SetReadoutPlace(int place) { readoutPlace = place; }
  // [main thread] The parameter's display text of its current value with its
  // unit ("-42.0 dB"); empty without a parameter.
  void ValueText(char* out, size_t outSize) const;

  // [main thread] Typed or menu value entry through the graphics context.
  void PromptValue();
  // [main thread] A value from the prompt; pushed when it differs.
  void SetValueFromEntry(double v);

  // Further bound parameters (none in this editor).
  void AddAuxParam(int auxParamIndex);
  int AuxParamCount() const { return static_cast<int>(auxParams.size()); }
  double AuxValue(int i) const { return auxParams[static_cast<size_t>(i)].value.load(); }
  int AuxParamIndex(int i) const { return auxParams[static_cast<size_t>(i)].paramIndex; }

  // 1-based frame of N showing value: the nearest, an exact half going up;
  // anything outside (NaN included) gives the first or last frame.
  static int FrameForValue(double v, int frameCount);
  // The rectangle of one frame of a filmstrip (a plain picture is one frame) at (x, y).
  static Rect FrameRect(int x, int y, const BitmapRecord& bitmap);

  // The graphics context the control belongs to; set when it is added.
  void SetEditor(IEditor* graphicsContext) { editor = graphicsContext; }

  double Value() const { return value.load(std::memory_order_relaxed); }
  void SetValue(double v) { value.store(v, std::memory_order_relaxed); }
  double DefaultValue() const { return defaultValue.load(std::memory_order_relaxed); }
  bool Dirty() const { return (drawFlags.load() & FlagDirty) != 0; }
  bool RedrawAgain() const { return (drawFlags.load() & FlagRedrawAgain) != 0; }
  void SetRedrawAgain() { drawFlags.fetch_or(FlagRedrawAgain); }

  int ParamIndex() const { return paramIndex; }
  const Rect& GetRect() const { return rect; }
  const Rect& TargetRect() const { return targetRect; }
  void SetTargetRect(const Rect& r) { targetRect = r; }
  const BlendSpec& Blend() const { return blend; }
  bool Hidden() const { return hidden; }
  bool Grayed() const { return grayed; }
  bool HoverWhenGrayed() const { return hoverWhenGrayed; }
  bool DoubleClickAsDown() const { return doubleClickAsDown; }
  void SetDoubleClickAsDown(bool on) { doubleClickAsDown = on; }
  void SetPromptDisabled(bool off) { promptDisabled = off; }
  void SetClamp(double low, double high) {
    clampLow = low;
    clampHigh = high;
  }
  int TextEntryLength() const { return textEntryLength; }
  const TextStyle& GetTextStyle() const { return textStyle; }
  const std::string& Tooltip() const { return tooltip; }

  // Not owned; text controls that show the value with its unit and the name.
  ITextLabel* valueLabel = nullptr;
  ITextLabel* nameLabel = nullptr;

protected:
  // The frame of bitmap that the value shows, in the control's rectangle.
  bool DrawFrameOf(IEditor& graphics, const BitmapRecord& bitmap);
  enum DrawFlags : uint32_t { FlagDirty = 1, FlagRedrawAgain = 2 };

  int32_t textEntryLength = 7;
  TextStyle textStyle;
  IPluginCore* plug;
  Rect rect;
  Rect targetRect;
  int32_t paramIndex;
  std::deque<AuxParam> auxParams;
  std::atomic<double> value{0.0};
  std::atomic<double> defaultValue{-1.0};
  double clampLow = 0.0;
  double clampHigh = 1.0;
  std::atomic<uint32_t> drawFlags{FlagDirty};  // dirty | redrawAgain
  bool hidden = false;
  bool grayed = false;
  bool promptDisabled = true;
  bool doubleClickAsDown = false;
  bool hoverWhenGrayed = false;
  int32_t readoutPlace = ReadoutNone;
  BlendSpec blend;
  std::string tooltip;  // empty: none
  IEditor* editor = nullptr;
};

// A control that shows a text the plug-in side hands it (a value or name
// label). No concrete one exists in this editor.
class ITextLabel : public IControl {
public:
  using IControl::IControl;
  // Takes the text only when it differs, then marks itself dirty.
  void SetTextFromPlug(const char* newText);
  const std::string& Text() const { return text; }

protected:
  std::string text;
};
