// The editor-view interfaces: the plug-in's view, the host's frame around it, and
// the run-loop interfaces Linux hosts offer to editors. Our C++ names for the view
// and frame are IPluginView and IPluginFrame; hosts know them only by IID and
// method order, which follow the published interfaces exactly.
#pragma once

#include "framework/vst3/sdk/Vst3Base.h"

namespace Vst3 {

struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

inline constexpr const char* kPlatformTypeHWND = "HWND";
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char* kPlatformTypeNSView = "NSView";
inline constexpr const char* kEditorViewName = "editor";

class IPluginFrame;

class IPluginView : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
  virtual tresult ORU_VST3_CALL isPlatformTypeSupported(FIDString type) = 0;
  virtual tresult ORU_VST3_CALL attached(void* parent, FIDString type) = 0;
  virtual tresult ORU_VST3_CALL removed() = 0;
  virtual tresult ORU_VST3_CALL onWheel(float distance) = 0;
  virtual tresult ORU_VST3_CALL onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult ORU_VST3_CALL onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult ORU_VST3_CALL getSize(ViewRect* size) = 0;
  virtual tresult ORU_VST3_CALL onSize(ViewRect* newSize) = 0;
  virtual tresult ORU_VST3_CALL onFocus(TBool state) = 0;
  virtual tresult ORU_VST3_CALL setFrame(IPluginFrame* frame) = 0;
  virtual tresult ORU_VST3_CALL canResize() = 0;
  virtual tresult ORU_VST3_CALL checkSizeConstraint(ViewRect* rect) = 0;

protected:
  ~IPluginView() = default;
};

class IPluginFrame : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
  virtual tresult ORU_VST3_CALL resizeView(IPluginView* view, ViewRect* newSize) = 0;

protected:
  ~IPluginFrame() = default;
};

// Queried on the view: the host's screen pixels per view pixel. The host
// asks getSize again after the view takes a factor.
class IPlugViewContentScaleSupport : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
  virtual tresult ORU_VST3_CALL setContentScaleFactor(float factor) = 0;

protected:
  ~IPlugViewContentScaleSupport() = default;
};

class IEventHandler : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
  virtual void ORU_VST3_CALL onFDIsSet(int fd) = 0;

protected:
  ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
  virtual void ORU_VST3_CALL onTimer() = 0;

protected:
  ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
  virtual tresult ORU_VST3_CALL registerEventHandler(IEventHandler* handler, int fd) = 0;
  virtual tresult ORU_VST3_CALL unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult ORU_VST3_CALL registerTimer(ITimerHandler* handler, uint64 milliseconds) = 0;
  virtual tresult ORU_VST3_CALL unregisterTimer(ITimerHandler* handler) = 0;

protected:
  ~IRunLoop() = default;
};

static_assert(sizeof(ViewRect) == 16, "ViewRect size");

}  // namespace Vst3
