// A graphics context without a window, for builds that have no editor window
// (Linux) and for rendering the editor off-screen. Drawing, values, gestures
// and resources work exactly as in the windowed context; every window or
// dialog operation answers none or false.
#pragma once

#include "editor/IEditor.h"

class IEditorHeadless : public IEditor {
public:
  using IEditor::IEditor;
  ~IEditorHeadless() override;

  // [main thread] Nothing to copy to; remembers the area and answers true.
  bool PresentArea(const Rect& rect) override;
  bool HasWindow() const override { return false; }
  int ShowMessage(const char*, const char*, int) override { return 0; }
  IPopupMenu* ShowPopupMenu(IPopupMenu*, const Rect&) override { return nullptr; }
  void ShowTextEntry(IControl*, const TextStyle&, const Rect&, const char*, IPluginParameter*) override {}
  std::string HostFolder() override { return std::string(); }
  std::string ModuleFolder() override { return std::string(); }
  std::string DesktopFolder() override { return std::string(); }
  std::string LocalAppDataFolder() override { return std::string(); }
  bool ChooseFile(bool, const char*, const char*, std::string&, std::string&) override { return false; }
  bool ChooseColour(Colour&, const char*) override { return false; }
  bool OpenInBrowser(const char*, const char*, const char*, const char*) override { return false; }
  void* OpenEditorWindow(void*) override { return nullptr; }
  void CloseEditorWindow() override {}
  void* WindowHandle() const override { return nullptr; }
  void HideCursor() override {}
  void RestoreCursor() override {}
  // [main thread] The module's own PNG resources.
  std::unique_ptr<MemBitmap> LoadPngResource(int resourceId, const char* name) override;

  // The area of the last PaintArea that reached the screen step.
  const Rect& LastPresented() const { return lastPresented; }
  int PresentCount() const { return presentCount; }

private:
  Rect lastPresented;
  int presentCount = 0;
};
