#include "editor/EditorFactory.h"

#include "editor/IEditorHeadless.h"

IEditor* CreatePlatformEditor(IPluginCore* plug, int width, int height, int frameRate) {
  return new IEditorHeadless(plug, width, height, frameRate);
}
