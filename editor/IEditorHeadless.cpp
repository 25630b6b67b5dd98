/*
 * Keeps presented areas as a rectangle and a running count, and loads PNG resources from the
 * module handle it holds.
 */
#include "editor/IEditorHeadless.h"

#include "editor/PngResource.h"

IEditorHeadless::~IEditorHeadless() = default;

bool IEditorHeadless::PresentArea(const Rect& rect) {
  lastPresented = rect;
  ++presentCount;
  return true;
}

std::unique_ptr<MemBitmap> IEditorHeadless::LoadPngResource(int resourceId, const char* name) {
  return LoadPngFromModule(moduleInstance, resourceId, name);
}
