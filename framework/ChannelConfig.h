// One legal (inputs, outputs) channel pair of a plug-in, parsed from its
// channel-configuration text such as "1-1" or "1-1 2-2".
#pragma once

#include <cstdint>

struct ChannelConfig {
  int32_t inputs = 0;
  int32_t outputs = 0;
};
