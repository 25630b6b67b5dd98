// oru-moduleinfo: writes the module information file of a built VST3 module.
//   oru-moduleinfo MODULE_FILE OUTPUT_FILE
// It loads the module through our host library, as a host would, and writes
// what the factory reports; the folders on the way to OUTPUT_FILE are created.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/host/ModuleInfo.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: oru-moduleinfo MODULE_FILE OUTPUT_FILE\n");
    return 2;
  }
  const std::string modulePath = argv[1];
  const std::filesystem::path output = argv[2];
  std::string error;
  std::string json;
  {
    auto module = Host::Module::Load(modulePath, &error);
    if (!module) {
      std::fprintf(stderr, "oru-moduleinfo: %s\n", error.c_str());
      return 1;
    }
    json = Host::ModuleInfoJson(*module, Host::ModuleNameOf(modulePath));
  }
  std::error_code ec;
  if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path(), ec);
  // Written beside the target and renamed, so a reader never sees half a file.
  std::filesystem::path partial = output;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << json;
    if (!out.flush()) {
      std::fprintf(stderr, "oru-moduleinfo: cannot write %s\n", partial.string().c_str());
      return 1;
    }
  }
  std::filesystem::rename(partial, output, ec);
  if (ec) {
    std::fprintf(stderr, "oru-moduleinfo: cannot write %s: %s\n", output.string().c_str(),
                 ec.message().c_str());
    std::filesystem::remove(partial, ec);
    return 1;
  }
  return 0;
}
