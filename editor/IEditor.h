// The model behind a plug-in's editor: fixed size and frame rate, the ordered
// controls (index 0 drawn first, at the bottom), the off-screen bitmap they
// draw into, and the mouse capture. It keeps controls in step with the
// plug-in's parameters, routes mouse and key input to the right control, turns
// control edits into parameter changes wrapped in host edit gestures, and
// repaints only what changed.
//
// It knows nothing of windows: presenting pixels, the window itself, resources
// and dialogs are pure virtuals that a platform context (the Win32 window, or
// the headless context of other builds) provides.
//
// Threads: ShowParamValue runs on the audio thread (and on the thread of a
// preset recall or state load); everything else runs on the main thread,
// where the window lives.
// The hand-over goes through the controls' atomic value and flag fields, so
// the context itself takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorTypes.h"
#include "framework/PluginEditor.h"

class IPluginCore;
class IPluginParameter;
class IControl;
class IPopupMenu;
class MemBitmap;
class SysBitmap;

class IEditor : public PluginEditor {
public:
  IEditor(IPluginCore* plug, int width, int height, int frameRate);

  // --- platform operations, in their fixed order -------------------------

  // [main thread] Copies that rectangle of drawBitmap to the window.
  virtual bool PresentArea(const Rect& rect) = 0;
  // [main thread] Measures a text in the read-out font without drawing it:
  // rect keeps its top-left corner and takes the text's size.
  virtual bool MeasureText(const TextStyle& style, const char* text, Rect& rect);
  // [main thread] Ends an open text entry without committing it.
  virtual void CancelTextEntry();
  // [main thread] Not used: the editor keeps its size.
  virtual void Resize(int newWidth, int newHeight);
  // [main thread]
  virtual bool HasWindow() const = 0;
  // [main thread] Message box; answers the button pressed (0 when none).
  virtual int ShowMessage(const char* text, const char* caption, int type) = 0;
  // [main thread] Pop-up menu below rect. Answers the (sub-)menu whose
  // chosenItem was picked, or nullptr when nothing was chosen.
  virtual IPopupMenu* ShowPopupMenu(IPopupMenu* menu, const Rect& rect) = 0;
  // [main thread] One-line text box over a control; the window commits it
  // later through CommitTextEntry.
  virtual void ShowTextEntry(IControl* control, const TextStyle& style, const Rect& rect, const char* text,
                             IPluginParameter* param) = 0;
  // [main thread] Folder paths; empty when unknown.
  virtual std::string HostFolder() = 0;
  virtual std::string ModuleFolder() = 0;
  virtual std::string DesktopFolder() = 0;
  virtual std::string LocalAppDataFolder() = 0;
  // [main thread] Open or save dialog. extensions is space separated
  // ("fxp fxb"); startFolder may be null. Fills file and folder on success.
  virtual bool ChooseFile(bool saveDialog, const char* extensions, const char* startFolder,
                          std::string& chosenFile, std::string& chosenFolder) = 0;
  // [main thread] Colour chooser starting at colour; false when cancelled.
  virtual bool ChooseColour(Colour& colour, const char* caption) = 0;
  // [main thread] Optional confirmation, then the default browser.
  virtual bool OpenInBrowser(const char* url, const char* confirmText, const char* caption,
                             const char* errorText) = 0;
  // [main thread] Creates the window inside the host's parent window; answers
  // its handle or nullptr. Marks every control dirty on success.
  void* OpenEditorWindow(void* parent) override = 0;
  // [main thread]
  void CloseEditorWindow() override = 0;
  // [any thread] The window's handle, or nullptr.
  virtual void* WindowHandle() const = 0;
  // [main thread] Deletes the key catcher, the controls last to first, and
  // drawBitmap. A platform context closes its window in its own destructor,
  // which runs before this one. Cached pictures are not freed here.
  ~IEditor() override;
  virtual void HideCursor() = 0;
  virtual void RestoreCursor() = 0;
  // [main thread] Decodes a PNG resource of the plug-in module; nullptr on any
  // failure (wrong extension, missing, short, bad signature, bad data).
  virtual std::unique_ptr<MemBitmap> LoadPngResource(int resourceId, const char* name) = 0;
  // [main thread] The host window type this context opens ("HWND",
  // "X11EmbedWindowID"), or nullptr when it opens none.
  virtual const char* WindowType() const { return nullptr; }
  // [main thread] Host services the window needs before it opens (a Linux
  // host's run loop, as its FUnknown); false when the context cannot use them.
  virtual bool SetHostServices(void* hostRunLoop);
  // [main thread] Milliseconds of a steady clock; wheel bursts are timed by it.
  virtual int64_t NowMilliseconds() const;

  // --- building the editor [main thread, plug-in constructor] ------------

  // Appends; the list owns the control.
  void AddControl(IControl* control);
  // Picture control of resource resourceId at (0, 0), inserted at index 0.
  void AddBackground(int resourceId, const char* name);
  // Cached or freshly decoded picture. A failed load gives a record with no
  // pixels (and zero size), which draws nothing; it is not cached.
  BitmapRecord LoadBitmapResource(int resourceId, const char* name, int frameCount);
  // The module whose resources and window class the editor uses.
  void SetModuleInstance(void* instance) { moduleInstance = instance; }
  void* ModuleInstance() const { return moduleInstance; }

  // --- plug-in side -------------------------------------------------------

  // [main thread] Creates drawBitmap; AttachEditor calls it once.
  void PrepareDrawing() override;
  // [main or audio thread, under PlugLock; never allocates, never waits]
  // Pushes a value to every control bound to paramIndex.
  void ShowParamValue(int paramIndex, double value, bool isNormalized) override;

  // --- window side [main thread] ---------------------------------------

  // area starts empty; becomes the union of the dirty controls' rectangles.
  bool CollectDirtyArea(Rect& area);
  // Draws every visible control meeting area, cleans every control, presents.
  bool PaintArea(const Rect& area);
  // mods.right without mods.left: the right button's press or release, which
  // the window reports as such (never the buttons merely held).
  void HandleMouseDown(int x, int y, const MouseMods& mods);
  void HandleMouseUp(int x, int y, const MouseMods& mods);
  void HandleMouseDrag(int x, int y, const MouseMods& mods);
  // True when the window should capture the mouse.
  bool HandleDoubleClick(int x, int y, const MouseMods& mods);
  void HandleMouseWheel(int x, int y, const MouseMods& mods, int notches);
  // key is one of the KeyCode values; an open typed entry takes every key. A
  // key the control under the pointer
  // (or the one clicked last) does not take itself may step its parameter,
  // as one gesture; false leaves the key to the host.
  bool HandleKeyDown(int x, int y, int key, bool shift = false);
  bool HandleMouseOver(int x, int y, const MouseMods& mods);
  void HandleMouseOut();
  // A timer tick of the window: ends a wheel burst that has gone quiet and
  // gives every control its Idle (meters read their feeds there).
  void HandleTick();
  // Ends whatever edit gesture is open; a closing window calls it.
  void FinishGestures();
  // A drag that ends without its release (capture lost, window hidden):
  // ends the press's gesture and the capture, leaving a wheel burst alone.
  void CancelPress();
  // A committed text entry: through the parameter's parser into the control,
  // or, without a parameter, as text to the control's TextEntered.
  void CommitTextEntry(IControl* control, IPluginParameter* param, const char* text);

  // --- control side [main thread] --------------------------------------

  // A control's own edit of its parameter. It lies inside the open gesture of
  // that parameter, or inside one opened here for the handler in progress.
  void EditFromControl(int paramIndex, double normalized);

  // frameIndex counts from 1. blend nullptr means alpha compositing at 1.0.
  bool BlitFrame(const BitmapRecord& bitmap, const Rect& destination, int frameIndex, const BlendSpec* blend);
  bool BlitBitmap(const BitmapRecord& bitmap, const Rect& destination, int sourceX, int sourceY,
                  const BlendSpec* blend);
  // Value prompt of a control over rect: a menu for list parameters, else a
  // text box (Controls' PromptValue).
  void PromptParamValue(IControl* control, IPluginParameter* param, const Rect& rect);

  // --- high-density screens [main thread] ---------------------------------

  // The screen's pixels per editor pixel, 1 to 3 (others are refused). The
  // controls, the mouse and every Rect stay in editor pixels; the picture is
  // drawn from the pictures drawn at the next larger whole scale (2 for 1.25,
  // 1.5 and 2; 3 above 2) and, between those, filtered down, never up. A
  // picture without a scaled resource (id + 1000 * scale) is enlarged from its
  // 1x pixels instead. fromHost: the host chose it; a factor the window finds
  // itself (its monitor's density) never replaces the host's.
  bool SetContentScale(double factor, bool fromHost);
  double ContentScale() const { return contentScale; }
  int ArtScale() const { return artScale; }
  bool HostSetScale() const { return hostSetScale; }
  static int ScaledResourceId(int resourceId, int scale) { return resourceId + 1000 * scale; }
  // The size the host is told: the editor's size times the factor, rounded.
  int ScreenWidth() const;
  int ScreenHeight() const;
  // What the window shows, in screen pixels (drawBitmap itself at factors 1, 2, 3).
  const SysBitmap* ScreenBitmap() const;
  // Editor pixels to screen pixels, rounded outwards, and back.
  Rect ToScreen(const Rect& area) const;
  Rect FromScreen(const Rect& area) const;
  // A screen position of the pointer in editor pixels.
  int FromScreenX(int x) const;
  int FromScreenY(int y) const { return FromScreenX(y); }

  // --- value read-out and typed entry [main thread] -----------------------

  // A control with a read-out place (every knob) shows its parameter's display
  // text and unit in a small field beside it while it is hovered, pressed,
  // wheeled or stepped by keys; the field goes kReadoutLingerMs after the
  // pointer leaves (or after the last notch or key). Only the field's area is
  // repainted; without it the picture is the controls' alone. The same field
  // is the typed value prompt: Ctrl+double-click or Alt+click opens it.
  static constexpr int64_t kReadoutLingerMs = 1000;
  static constexpr int kEntryMaxLength = 15;
  // The control whose field shows, or -1; its field in editor pixels (empty: none).
  int ReadoutControl() const { return readout.control; }
  Rect ReadoutArea() const;
  bool EntryOpen() const { return readout.entry; }
  const std::string& EntryText() const { return readout.typed; }
  // Opens the typed entry in the field of control index, starting with the
  // value's text (the first character typed replaces it).
  void OpenValueEntry(int controlIndex);
  // A typed character for the open entry; false when none is open.
  bool HandleTextInput(char typed);
  // Closes an open entry without committing.
  void CloseValueEntry();

  // --- queries ------------------------------------------------------------

  int ControlIndexAt(int x, int y, bool forHover) const;
  int ControlCount() const { return static_cast<int>(controls.size()); }
  IControl* ControlAt(int index) const;
  IPluginCore* Plug() const { return plug; }
  // The plug-in's editor as this class, or none (no editor, or another kind).
  static IEditor* Of(const IPluginCore& plug);
  const SysBitmap* DrawBitmap() const { return drawBitmap.get(); }
  const Rect& DrawArea() const { return drawArea; }
  int Width() const override { return width; }
  int Height() const override { return height; }
  int FrameRate() const { return frameRate; }
  int CaptureIndex() const { return captureIndex; }
  // The parameter whose host gesture is open, or -1.
  int GestureParam() const { return gestureParam; }

  // Wheel notches closer together than this share one gesture.
  static constexpr int64_t kWheelBurstMs = 150;

protected:
  void DropCapture();
  void HandleRightPress(int x, int y, const MouseMods& mods);
  // Marks every control dirty without pushing; a newly opened window calls it.
  void MarkAllDirty();

  // The screen's size changed with the factor: the window follows.
  virtual void ScreenSizeChanged() {}
  // Cached or freshly decoded; nullptr when it cannot be loaded.
  const MemBitmap* CachedPicture(int resourceId, const char* name);
  // The picture to blit for bitmap at artScale (bitmap.pixels itself at 1).
  const MemBitmap* ScaledPixels(const MemBitmap* pixels) const;
  // Every picture's art at artScale (or its enlargement), decoded once.
  void LoadScaledPictures();
  struct Picture;
  void ResolveScaled(Picture& picture);
  // Filters the drawn area down into screenBitmap.
  void ResampleToScreen(const Rect& area);

  void ShowReadout(int controlIndex, bool held);
  // The pointer left the control: the field lingers, then goes.
  void ReleaseReadout();
  // Entry keys: Return commits, Escape cancels, Backspace deletes; every
  // other key is swallowed while the entry is open.
  bool HandleEntryKey(int key);
  void CommitValueEntry();
  // The field for the current text of the read-out control, or empty.
  Rect ReadoutFieldFor(const char* text) const;
  void UpdateReadoutText(char* text, size_t size) const;
  void DrawReadout();

  // Factor as thousandths, so every platform scales with the same integers.
  int scaleMilli = 1000;
  double contentScale = 1.0;
  int artScale = 1;
  bool hostSetScale = false;
  std::unique_ptr<SysBitmap> screenBitmap;  // only between whole scales
  struct Picture {
    int resourceId;
    std::string name;
    const MemBitmap* pixels;  // 1x
    const MemBitmap* scaled;  // at artScale
  };
  std::vector<Picture> pictures;
  std::vector<std::unique_ptr<MemBitmap>> enlarged;  // pictures without scaled art

  struct Readout {
    int control = -1;
    bool held = false;  // shown until released; else until `until`
    int64_t until = 0;
    bool entry = false;  // the typed entry is open
    bool fresh = false;  // the entry still shows the value's own text
    std::string typed;
    char text[64] = "";  // what the field shows
    Rect shown;          // the field as last painted
    bool dirty = false;
  };
  Readout readout;

  // Every edit reaches the host inside beginEdit/endEdit of its parameter.
  // One gesture is open at a time: a press (until the release), a wheel burst
  // (until it goes quiet, another control, a press or the window closes), or
  // one handler's own edits (ended when that handler returns).
  enum class Gesture { None, Press, Wheel, Single };
  void BeginGesture(int paramIndex, Gesture kind);
  void EndGesture();
  void EndSingleGesture();
  // Ends the gesture a handler's own edits opened, on every way out of it.
  struct SingleEditScope {
    IEditor& editor;
    ~SingleEditScope() { editor.EndSingleGesture(); }
  };

  std::vector<std::unique_ptr<IControl>> controls;
  IPluginCore* plug;
  Rect drawArea;
  std::unique_ptr<SysBitmap> drawBitmap;
  int width;
  int height;
  int frameRate;
  int captureIndex = -1;
  int hoverIndex = -1;
  int keyIndex = -1;  // the control clicked last, which keys go to off any control
  int captureX = 0;
  int captureY = 0;
  bool hoverEnabled = true;  // the value read-out follows the pointer
  bool tooltipsEnabled = false;
  std::unique_ptr<IControl> keyCatcher;
  void* moduleInstance = nullptr;
  int gestureParam = -1;
  Gesture gestureKind = Gesture::None;
  int64_t lastWheelMs = 0;
  // The last value the open gesture sent, once it sent one.
  bool gestureSent = false;
  double lastSent = 0.0;
};
