// Linked into the Linux module only: its editor is the X11 one. Everything
// else that links the editor library (tests, tools) keeps the headless
// context of EditorFactory.cpp, whose definition gives way to this one.
#include "editor/EditorFactory.h"
#include "editor/vst3/IEditorX11.h"

IEditor* CreatePlatformEditor(IPluginCore* plug, int width, int height, int frameRate) {
  return new IEditorX11(plug, width, height, frameRate);
}
