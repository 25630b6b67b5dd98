// The MonoExpander seam implemented by loading the plug-in module and driving
// it through the project's VST3 host library, as a DAW would: parameters go in
// as normalised parameter changes with the next block, state through the
// controller's getState/setState.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/ModulePath.h"
#include "cli/MonoExpander.h"

namespace OruCli {

// Where this program looks for a module (see ModuleCandidates): beside its
// installed place, or first in its build tree when it runs from there.
ModuleSearch ThisProgramSearch(const std::string& moduleName);

// Loads the module and checks that it offers the class (an audio effect);
// reads its parameters. Throws ModuleError.
std::unique_ptr<ExpanderFactory> LoadExpanderModule(const std::string& path, const std::string& className);

}  // namespace OruCli
