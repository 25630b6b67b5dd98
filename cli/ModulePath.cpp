/*
 * Turns a requested path, or failing that a list of usual places, into the path of an existing
 * module library. ResolveModulePath takes a named path as final and does not fall back to the
 * search; without one it returns the first entry of ModuleCandidates that is a regular file.
 */
#include "cli/ModulePath.h"

#include <sys/stat.h>

#include <algorithm>

#include "cli/MonoExpander.h"

namespace OruCli {

namespace {

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file directly under the root gives an empty string, so that paths appended with a leading
// slash still start at the root.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The separator check keeps "/b/tree2/x" from counting as inside "/b/tree".
bool Inside(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder.back() == '/' || path[folder.size()] == '/');
}

}  // namespace

std::string BundleLibrary(const std::string& bundle, const std::string& name) {
  return bundle + "/Contents/x86_64-linux/" + name + ".so";
}

std::vector<std::string> ModuleCandidates(const ModuleSearch& s) {
  const std::string bundle = s.moduleName + ".vst3";
  std::vector<std::string> candidates;
  // Drops repeats but keeps the first position: a tool in /usr/bin yields the /usr/lib/vst3 path
  // twice.
  auto add = [&](const std::string& path) {
    if (std::find(candidates.begin(), candidates.end(), path) == candidates.end()) candidates.push_back(path);
  };
  if (!s.builtModule.empty() && Inside(s.executable, s.buildTree)) add(s.builtModule);
  // An installed tool sits in <prefix>/bin with its plug-ins in <prefix>/lib/vst3.
  if (!s.executable.empty())
    add(BundleLibrary(FolderOf(FolderOf(s.executable)) + "/lib/vst3/" + bundle, s.moduleName));
  if (!s.home.empty()) add(BundleLibrary(s.home + "/.vst3/" + bundle, s.moduleName));
  add(BundleLibrary("/usr/lib/vst3/" + bundle, s.moduleName));
  add(BundleLibrary("/usr/local/lib/vst3/" + bundle, s.moduleName));
  return candidates;
}

std::string ResolveModulePath(const std::string& requested, const ModuleSearch& search) {
  if (!requested.empty()) {
    std::string path = requested;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // A bundle folder stands for the library inside it.
    if (IsFolder(path)) {
      const auto slash = path.find_last_of('/');
      // The library is expected to bear the bundle's name, so "/x/Foo.vst3" leads to "Foo.so"; a
      // bundle folder renamed on its own is not found.
      std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      const auto dot = name.rfind(".vst3");
      if (dot != std::string::npos) name = name.substr(0, dot);
      path = BundleLibrary(path, name);
    }
    if (!IsFile(path)) throw ModuleError(requested + ": no module file there");
    return path;
  }
  std::string tried;
  for (const std::string& c : ModuleCandidates(search)) {
    if (IsFile(c)) return c;
    tried += (tried.empty() ? "" : ", ") + c;
  }
  throw ModuleError("no " + search.moduleName + " module found (tried " + tried + "); use --module PATH");
}

}  // namespace OruCli
