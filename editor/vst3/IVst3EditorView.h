// The editor view a VST3 host embeds: created by the plug-in's createView
// ("editor"), it holds a reference to its plug-in for its whole life, opens the
// editor's window inside the host's parent window and answers the host's size
// queries with the editor's fixed size. It supports the window type of the
// editor's platform context ("HWND" on Windows, "X11EmbedWindowID" on Linux,
// which also needs the host's run loop from the frame) and refuses any other.
// A host on a high-density screen sets its content scale factor (1 to 3):
// the size and the picture follow it.
#pragma once

#include "framework/vst3/helpers/PluginView.h"

class IVst3Plugin;

class IVst3EditorView : public Vst3::CPluginView, public Vst3::IPlugViewContentScaleSupport {
public:
  // [main thread] adds a reference to plug and joins its list of views.
  explicit IVst3EditorView(IVst3Plugin* plug);
  // The binding's view factory (IVst3Plugin::SetEditorViewFactory).
  static Vst3::CPluginView* Create(IVst3Plugin* plug);
  // [main thread] leaves the list of views and releases the plug-in.
  ~IVst3EditorView() override;

  // [main thread]
  Vst3::tresult ORU_VST3_CALL isPlatformTypeSupported(Vst3::FIDString type) override;
  Vst3::tresult ORU_VST3_CALL attached(void* parent, Vst3::FIDString type) override;
  Vst3::tresult ORU_VST3_CALL removed() override;
  Vst3::tresult ORU_VST3_CALL getSize(Vst3::ViewRect* size) override;
  Vst3::tresult ORU_VST3_CALL onSize(Vst3::ViewRect* newSize) override;
  // [main thread] kResultOk for a factor from 1 to 3; kResultFalse otherwise.
  Vst3::tresult ORU_VST3_CALL setContentScaleFactor(float factor) override;

  ORU_FUNKNOWN_METHODS

  const char* isA() const override { return "IVst3EditorView"; }

protected:
  // Whether the editor can open a window of this platform type.
  virtual bool SupportsWindowType(const char* type) const;

  IVst3Plugin* plug;
};
