// oru-lv2-ttl BUNDLE-DIR BINARY [UI-BINARY]: writes the Turtle files of the module's LV2
// bundle from the plug-ins it defines.
#include <cstdio>
#include <string>
#include <vector>

#include "framework/lv2/Lv2Turtle.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: oru-lv2-ttl BUNDLE-DIR BINARY [UI-BINARY]\n");
    return 2;
  }
  std::vector<const Lv2PluginDefinition*> plugins;
  for (int32_t i = 0; i < Lv2PluginCount(); ++i) plugins.push_back(Lv2PluginAt(i));
  std::string error;
  if (!Lv2WriteBundle(argv[1], argv[2], argc == 4 ? argv[3] : "", plugins, &error)) {
    std::fprintf(stderr, "oru-lv2-ttl: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
