#include "editor/IEditor.h"

#include "editor/IControl.h"
#include "editor/bitmap/SysBitmap.h"

IEditor::IEditor(IPluginCore* plugIn, int w, int h, int rate)
    : plug(plugIn), width(w), height(h), frameRate(rate) {}
IEditor::~IEditor() = default;
bool IEditor::MeasureText(const TextStyle&, const char*, Rect&) { return false; }
void IEditor::CancelTextEntry() {}
void IEditor::Resize(int, int) {}
void IEditor::ShowParamValue(int, double, bool) {}
void IEditor::PrepareDrawing() {}
