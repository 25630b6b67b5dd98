// The expander's parameters as a module describes them, for parsing the
// command line without loading one.
#pragma once

#include "cli/Parameters.h"

namespace OruTest {

// The expander's parameters as the built module reports them to a host (the
// end-to-end tests check the same messages against the module itself).
inline OruCli::ParameterList ExpanderParameters() {
  OruCli::ModuleParameter preset{1886548852, "Preset", "", 0.0, 1.0, 0.0, 1, "-"};
  preset.programChange = true;
  OruCli::ModuleParameter bypass{1651532147, "Bypass", "", 0.0, 1.0, 0.0, 1, "Off"};
  bypass.bypass = true;
  return {preset,
          bypass,
          {0, "Attack", "ms", 1.0, 100.0, 10.0, 0, "10.0"},
          {1, "Release", "ms", 1.0, 100.0, 10.0, 0, "10.0"},
          {2, "Threshold", "dB", -60.0, 0.0, 0.0, 0, "0.0"},
          {3, "Slope", "", 1.0, 100.0, 2.0, 0, "2"},
          {4, "Softness", "", -4.0, 0.0, -2.0, 0, "-2.0"}};
}

}  // namespace OruTest
