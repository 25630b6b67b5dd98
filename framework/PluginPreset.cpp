/*
 * Names a new preset "empty" through the same truncating copy as later renames.
 */
#include "framework/PluginPreset.h"

#include "framework/FixedText.h"

PluginPreset::PluginPreset() { SetName("empty"); }

void PluginPreset::SetName(const char* text) { CopyText(name, sizeof name, text); }
