#include "framework/PluginPreset.h"

#include <cstring>

PluginPreset::PluginPreset() { SetName("empty"); }

void PluginPreset::SetName(const char* text) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (n > sizeof name - 1) n = sizeof name - 1;
  std::memcpy(name, text, n);
  name[n] = '\0';
}
