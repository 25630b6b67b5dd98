// Where the tool finds its plug-in module. An installed tool looks beside
// itself first, then in the standard VST3 folders; only a tool that runs from
// its build tree prefers the module that build made, so an installed tool never
// picks up a developer's build.
#pragma once

#include <string>
#include <vector>

namespace OruCli {

struct ModuleSearch {
  std::string moduleName = "OruExpander";  // bundle "<name>.vst3", library "<name>.so"
  std::string executable;                  // this program, symlinks resolved; empty: unknown
  std::string buildTree;                   // the folder the program was built in; empty: none
  std::string builtModule;                 // the module that build makes
  std::string home;                        // $HOME; empty: none
};

// The library inside a bundle: "<bundle>/Contents/x86_64-linux/<name>.so".
std::string BundleLibrary(const std::string& bundle, const std::string& name);

// The places to try, in order, when no module is named.
std::vector<std::string> ModuleCandidates(const ModuleSearch& search);

// The given path (a .vst3 bundle or the library inside it), else the first
// candidate that exists. Throws ModuleError naming what was tried.
std::string ResolveModulePath(const std::string& requested, const ModuleSearch& search);

}  // namespace OruCli
