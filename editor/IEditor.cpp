#include "editor/IEditor.h"

IEditor::IEditor(IPluginCore*, int, int, int) {}
IEditor::~IEditor() = default;
void IEditor::ShowParamValue(int, double, bool) {}
void IEditor::PrepareDrawing() {}
