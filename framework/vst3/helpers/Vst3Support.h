// Small tools every host-facing method of the binding uses: the catch-all
// boundary guard, the plug-in's 8-bit texts to and from VST3's UTF-16 fields
// (one code unit per character, converted on each use), and fixed-field copies.
#pragma once

#include <cstddef>

#include "framework/vst3/sdk/Vst3Base.h"

namespace Vst3 {

// Runs body and answers its result; any exception becomes `fallback`, so
// nothing ever unwinds into the host.
template <class R, class F>
R Guarded(R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

// 8-bit text into a UTF-16 field of `units` code units, cut and zero-terminated.
inline void ToUtf16(const char* text, char16* out, std::size_t units = 128) {
  if (out == nullptr || units == 0) return;
  std::size_t i = 0;
  if (text != nullptr)
    for (; i + 1 < units && text[i] != '\0'; ++i)
      out[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
  out[i] = 0;
}

// UTF-16 text into 8 bits, cut and zero-terminated. Units up to 0xFF keep
// their value; any other becomes '?', so that no character reads as another
// (U+2530 must not parse as the digit '0').
inline void FromUtf16(const char16* text, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return;
  std::size_t i = 0;
  if (text != nullptr)
    for (; i + 1 < size && text[i] != 0; ++i) out[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
  out[i] = '\0';
}

// 8-bit text into a fixed field, cut to fit and padded with zero bytes.
inline void CopyField(char* out, std::size_t size, const char* text) {
  std::size_t i = 0;
  if (text != nullptr)
    for (; i + 1 < size && text[i] != '\0'; ++i) out[i] = text[i];
  for (; i < size; ++i) out[i] = '\0';
}

inline bool SameText(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

}  // namespace Vst3
