// A short MIDI message with the sample offset at which it applies in its block.
#pragma once

#include <cstdint>

struct MidiMessage {
  int32_t offset = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};
