/*
 * Connects the host's view calls to the plug-in's editor. A view takes a reference on its plug-in
 * and joins its list of views when built, and undoes both in its destructor, so the plug-in stays
 * alive as long as the view does. Opening goes through a check of the window type and, for X11,
 * the host's run loop; closing happens on removal or, failing that, on destruction. Size and scale
 * requests are answered from the editor.
 */
#include "editor/vst3/IVst3EditorView.h"

#include "editor/IEditor.h"
#include "framework/vst3/IVst3Plugin.h"
#include "framework/vst3/helpers/Vst3Support.h"

using namespace Vst3;

IVst3EditorView::IVst3EditorView(IVst3Plugin* plugin) : plug(plugin) {
  plug->AddRefObject();
  plug->AddView(this);
}

Vst3::CPluginView* IVst3EditorView::Create(IVst3Plugin* plugin) { return new IVst3EditorView(plugin); }

IVst3EditorView::~IVst3EditorView() {
  // A host that lets the view go while attached still takes the window (and
  // its run-loop registrations) with it.
  if (SystemWindow() != nullptr) {
    // An exception leaving a destructor ends the program, so a failed close is dropped here and
    // the two steps below still run.
    try {
      plug->CloseEditorView();
    } catch (...) {
    }
  }
  // Leave the list before giving up the reference: it may be the last one, and plug must not be
  // used after it.
  plug->RemoveView(this);
  plug->ReleaseObject();
}

bool IVst3EditorView::SupportsWindowType(const char* type) const {
  const IEditor* editor = IEditor::Of(*plug);
  const char* supported = editor != nullptr ? editor->WindowType() : nullptr;
  return supported != nullptr && SameText(type, supported);
}

tresult IVst3EditorView::isPlatformTypeSupported(FIDString type) {
  return Guarded(kResultFalse,
                 [&] { return plug->HasEditor() && SupportsWindowType(type) ? kResultTrue : kResultFalse; });
}

tresult IVst3EditorView::attached(void* parent, FIDString type) {
  return Guarded(kResultFalse, [&] {
    // A type the view does not support opens nothing.
    if (!plug->HasEditor() || !SupportsWindowType(type)) return kResultFalse;
    if (SameText(type, kPlatformTypeX11EmbedWindowID)) {
      // Linux has no global message loop: without the host's run loop the
      // window would never receive an event or a tick.
      IRunLoop* runLoop = plugFrame != nullptr ? QueryInterface<IRunLoop>(plugFrame) : nullptr;
      const bool taken = runLoop != nullptr && IEditor::Of(*plug)->SetHostServices(runLoop);
      // The reference from the query is given back before the refusal below, so both outcomes
      // balance it.
      if (runLoop != nullptr) runLoop->release();
      if (!taken) return kResultFalse;
    }
    CPluginView::attached(parent, type);
    // The run loop has been handed over by now, so the window can register with it while opening.
    plug->OpenEditorView(parent, true);
    return kResultTrue;
  });
}

tresult IVst3EditorView::removed() {
  return Guarded(kResultFalse, [&] {
    if (plug->HasEditor()) plug->CloseEditorView();
    CPluginView::removed();
    return kResultTrue;
  });
}

tresult IVst3EditorView::queryInterface(const TUID iid, void** obj) {
  // The cast selects the second base class, whose virtual table the caller expects at this
  // address; the reference added belongs to the caller.
  if (obj != nullptr && IPlugViewContentScaleSupport::kIid.Matches(iid)) {
    *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    AddRefObject();
    return kResultOk;
  }
  return CPluginView::queryInterface(iid, obj);
}

tresult IVst3EditorView::getSize(ViewRect* size) {
  if (size == nullptr || !plug->HasEditor()) return kResultFalse;
  // Without an editor object the size comes from the plug-in's own numbers, so a host can still
  // ask.
  const IEditor* editor = IEditor::Of(*plug);
  *size = editor ? ViewRect{0, 0, editor->ScreenWidth(), editor->ScreenHeight()}
                 : ViewRect{0, 0, plug->EditorWidth(), plug->EditorHeight()};
  return kResultTrue;
}

tresult IVst3EditorView::setContentScaleFactor(float factor) {
  return Guarded(kResultFalse, [&] {
    IEditor* editor = plug->HasEditor() ? IEditor::Of(*plug) : nullptr;
    return editor && editor->SetContentScale(factor, true) ? kResultOk : kResultFalse;
  });
}

tresult IVst3EditorView::onSize(ViewRect* newSize) {
  return Guarded(kResultTrue, [&] {
    if (newSize != nullptr) {
      CPluginView::onSize(newSize);
      // The flag separates a size the plug-in asked for from one the host chose itself; clearing
      // it makes one request count once.
      if (expectingResize) {
        plug->EditorResized();
        expectingResize = false;
      }
    }
    return kResultTrue;
  });
}
