// Texts of the framework live in fixed-size fields (32 bytes in parameter
// records, 128 for plug-in names, 256 for preset names); longer texts are cut.
#pragma once

#include <cstddef>
#include <cstring>

// Copies src into a field of destSize bytes, cut to destSize - 1 characters and
// always terminated; no source is the empty text.
inline void CopyText(char* dest, size_t destSize, const char* src) {
  if (destSize == 0) return;
  if (!src) src = "";
  size_t n = std::strlen(src);
  if (n > destSize - 1) n = destSize - 1;
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}
