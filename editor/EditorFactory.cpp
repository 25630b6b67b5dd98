#include "editor/EditorFactory.h"

#include "editor/IEditorHeadless.h"
#ifdef _WIN32
#include "editor/IEditorWin.h"
#endif

#ifndef _WIN32
// The Linux module links X11EditorFactory.cpp, whose definition wins; this one
// serves everything else (tests, tools) without a display library.
__attribute__((weak))
#endif
IEditor*
CreatePlatformEditor(IPluginCore* plug, int width, int height, int frameRate) {
#ifdef _WIN32
  return new IEditorWin(plug, width, height, frameRate);
#else
  return new IEditorHeadless(plug, width, height, frameRate);
#endif
}
