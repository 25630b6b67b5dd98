// The MonoExpander seam implemented by loading the plug-in module and driving
// it through the project's VST3 host library, as a DAW would: parameters go in
// as normalised parameter changes with the next block, state through the
// controller's getState/setState.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/MonoExpander.h"

namespace OruCli {

// The module to use: the given path (a .vst3 bundle or the library inside it),
// else the one the build produced, else the standard VST3 folders. Throws
// ModuleError listing what was tried.
std::string ResolveModulePath(const std::string& requested);

// Loads the module and checks that it offers the expander; throws ModuleError.
std::unique_ptr<ExpanderFactory> LoadExpanderModule(const std::string& path);

}  // namespace OruCli
