// What the core and its binding ask of an editor, and all they know of it:
// the editor library implements it (IEditor), so the framework never links
// the editor, its pictures or its window system.
#pragma once

class PluginEditor {
public:
  PluginEditor() = default;
  PluginEditor(const PluginEditor&) = delete;
  PluginEditor& operator=(const PluginEditor&) = delete;
  // [main thread] the core owns its editor and deletes it before its parameters.
  virtual ~PluginEditor() = default;

  // [main thread] Creates the off-screen drawing surface; AttachEditor calls it once.
  virtual void PrepareDrawing() = 0;
  // [main or audio thread, under PlugLock; never allocates, never waits]
  // Pushes a value to every control bound to paramIndex.
  virtual void ShowParamValue(int paramIndex, double value, bool isNormalized) = 0;
  // [main thread] The window inside the host's parent window, or nullptr.
  virtual void* OpenEditorWindow(void* parent) = 0;
  virtual void CloseEditorWindow() = 0;
  // [any thread] The fixed size the host is told.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};
