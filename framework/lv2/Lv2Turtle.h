// Writes an LV2 bundle's Turtle files: manifest.ttl, one file per plug-in
// (named after the last segment of its URI) and presets.ttl with every
// initialised preset; plug-ins with a UI get their ui:X11UI in uiBinary (none
// when it is empty). Build-time code: it allocates freely.
#pragma once

#include <string>
#include <vector>

#include "framework/lv2/Lv2Definition.h"

// [main thread] false, with a reason in *error, when a plug-in cannot be
// constructed or a file cannot be written.
bool Lv2WriteBundle(const std::string& dir, const std::string& binary, const std::string& uiBinary,
                    const std::vector<const Lv2PluginDefinition*>& plugins, std::string* error = nullptr);
