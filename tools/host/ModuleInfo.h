// The module information file hosts read to list a plug-in without loading
// it (Contents/Resources/moduleinfo.json in a bundle): written from what a
// loaded module's factory reports, never kept by hand.
#pragma once

#include <string>

#include "tools/host/Host.h"

namespace Host {

// The file's text for the loaded module: its name, its version (the first
// class's), the factory information and every class, as JSON (which JSON5
// readers take as it is).
std::string ModuleInfoJson(const Module& module, const std::string& moduleName);

// The module's name from its file path: the file name without its extension.
std::string ModuleNameOf(const std::string& path);

}  // namespace Host
