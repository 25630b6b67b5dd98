/*
 * Stores what the host tells a view and gives it back: size, parent window and frame. Only the
 * frame is reference-counted, from setFrame until it is replaced or the view is destroyed; the
 * window is a borrowed pointer held between attached and removed.
 */
#include "framework/vst3/helpers/PluginView.h"

namespace Vst3 {

CPluginView::CPluginView(const ViewRect* r) {
  if (r != nullptr) rect = *r;
}

CPluginView::~CPluginView() {
  if (plugFrame != nullptr) plugFrame->release();
}

tresult CPluginView::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (FUnknown::kIid.Matches(iid) || IPluginView::kIid.Matches(iid)) {
    *obj = static_cast<IPluginView*>(this);
    AddRefObject();
    return kResultOk;
  }
  return kNoInterface;
}

tresult CPluginView::isPlatformTypeSupported(FIDString) { return kResultFalse; }

tresult CPluginView::attached(void* parent, FIDString) {
  systemWindow = parent;
  return kResultOk;
}

tresult CPluginView::removed() {
  systemWindow = nullptr;
  return kResultOk;
}

tresult CPluginView::onWheel(float) { return kResultFalse; }
tresult CPluginView::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult CPluginView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult CPluginView::getSize(ViewRect* size) {
  if (size == nullptr) return kInvalidArgument;
  *size = rect;
  return kResultOk;
}

// A null size keeps the old rectangle and still succeeds. The expectingResize flag is not cleared
// here.
tresult CPluginView::onSize(ViewRect* newSize) {
  if (newSize != nullptr) rect = *newSize;
  return kResultOk;
}

tresult CPluginView::onFocus(TBool) { return kResultFalse; }

tresult CPluginView::setFrame(IPluginFrame* frame) {
  // Without this check, setting the same frame again could release its last reference before
  // addRef.
  if (frame == plugFrame) return kResultOk;
  if (plugFrame != nullptr) plugFrame->release();
  plugFrame = frame;
  if (plugFrame != nullptr) plugFrame->addRef();
  return kResultOk;
}

tresult CPluginView::canResize() { return kResultFalse; }
tresult CPluginView::checkSizeConstraint(ViewRect*) { return kResultFalse; }

}  // namespace Vst3
