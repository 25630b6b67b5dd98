/*
 * Passes the host's view calls on to the plug-in, which does the real opening, closing and sizing
 * of the editor. The view holds a reference to the plug-in from construction to destruction and is
 * registered with it for the same span. attached() and removed() pair the opening and closing of
 * the editor.
 */
#include "editor/IVst3EditorView.h"

#include "framework/vst3/IVst3Plugin.h"
#include "framework/vst3/helpers/Vst3Support.h"

using namespace Vst3;

IVst3EditorView::IVst3EditorView(IVst3Plugin* plugin) : plug(plugin) {
  plug->AddRefObject();
  plug->AddView(this);
}

IVst3EditorView::~IVst3EditorView() {
  // Unregister first: releasing the reference may destroy the plug-in, after which RemoveView
  // could not be called.
  plug->RemoveView(this);
  plug->ReleaseObject();
}

bool IVst3EditorView::SupportsWindowType(const char* type) const {
#if defined(_WIN32)
  return SameText(type, kPlatformTypeHWND);
#else
  (void)type;
  return false;
#endif
}

tresult IVst3EditorView::isPlatformTypeSupported(FIDString type) {
  return Guarded(kResultFalse, [&] {
    return plug->HasEditor() && SupportsWindowType(type) ? kResultTrue : kResultFalse;
  });
}

tresult IVst3EditorView::attached(void* parent, FIDString type) {
  return Guarded(kResultFalse, [&] {
    if (!plug->HasEditor()) return kResultFalse;
    CPluginView::attached(parent, type);
    plug->OpenEditorView(parent, SupportsWindowType(type));
    return kResultTrue;
  });
}

tresult IVst3EditorView::removed() {
  return Guarded(kResultFalse, [&] {
    // The editor closes before the base class handles the removal, the reverse of the order in
    // attached().
    if (plug->HasEditor()) plug->CloseEditorView();
    CPluginView::removed();
    return kResultTrue;
  });
}

tresult IVst3EditorView::getSize(ViewRect* size) {
  if (size == nullptr || !plug->HasEditor()) return kResultFalse;
  *size = ViewRect{0, 0, plug->EditorWidth(), plug->EditorHeight()};
  return kResultTrue;
}

tresult IVst3EditorView::onSize(ViewRect* newSize) {
  return Guarded(kResultTrue, [&] {
    if (newSize != nullptr) {
      CPluginView::onSize(newSize);
      // Clearing the flag makes one expected resize answer one onSize; any other size change goes
      // to the base class alone.
      if (expectingResize) {
        plug->EditorResized();
        expectingResize = false;
      }
    }
    return kResultTrue;
  });
}
