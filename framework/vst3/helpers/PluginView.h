// The base of an editor view handed to a host: keeps the view rectangle, the
// parent window while attached and the host's frame. The defaults support no
// platform and refuse every input event; a concrete view replaces them.
#pragma once

#include "framework/vst3/helpers/FObject.h"
#include "framework/vst3/sdk/Vst3View.h"

namespace Vst3 {

class CPluginView : public FObject, public IPluginView {
public:
  explicit CPluginView(const ViewRect* rect = nullptr);
  ~CPluginView() override;

  ORU_FUNKNOWN_METHODS

  // [main thread]
  tresult ORU_VST3_CALL isPlatformTypeSupported(FIDString type) override;
  tresult ORU_VST3_CALL attached(void* parent, FIDString type) override;
  tresult ORU_VST3_CALL removed() override;
  tresult ORU_VST3_CALL onWheel(float distance) override;
  tresult ORU_VST3_CALL onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
  tresult ORU_VST3_CALL onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
  tresult ORU_VST3_CALL getSize(ViewRect* size) override;
  tresult ORU_VST3_CALL onSize(ViewRect* newSize) override;
  tresult ORU_VST3_CALL onFocus(TBool state) override;
  tresult ORU_VST3_CALL setFrame(IPluginFrame* frame) override;
  tresult ORU_VST3_CALL canResize() override;
  tresult ORU_VST3_CALL checkSizeConstraint(ViewRect* rect) override;

  IPluginFrame* Frame() const { return plugFrame; }
  void* SystemWindow() const { return systemWindow; }
  const ViewRect& Rect() const { return rect; }
  // The plug-in asked the host for a new size and waits for onSize.
  void SetExpectingResize(bool expecting) { expectingResize = expecting; }
  bool ExpectingResize() const { return expectingResize; }
  const char* isA() const override { return "CPluginView"; }

protected:
  ViewRect rect{0, 0, 0, 0};
  void* systemWindow = nullptr;
  IPluginFrame* plugFrame = nullptr;
  bool expectingResize = false;
};

}  // namespace Vst3
