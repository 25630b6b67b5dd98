// Scanning of typed texts (values, units, words such as "on"): the framework's
// value parser and the bindings' own text conversions read them alike.
#pragma once

#include <cctype>

// The position after any leading white space.
inline const char* SkipSpaces(const char* p) {
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Whether `p` starts with `word` in any letter case; the position after it.
inline const char* SkipWord(const char* p, const char* word) {
  for (; *word != '\0'; ++p, ++word)
    if (std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*word)))
      return nullptr;
  return p;
}
