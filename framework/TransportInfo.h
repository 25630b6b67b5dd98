// The host's transport state at the start of the current block, as the binding
// reads it from the host's process context.
#pragma once

#include <cstdint>

struct TransportInfo {
  double tempo = 0.0;
  double samplePosition = 0.0;
  double quarterNotePosition = 0.0;
  double barStart = 0.0;
  double cycleStart = 0.0;
  double cycleEnd = 0.0;
  int32_t numerator = 0;
  int32_t denominator = 0;
  bool transportRunning = false;
  bool cycleActive = false;
};
