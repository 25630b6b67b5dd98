// Where a meter control reads what the audio thread published: atomics the
// plug-in owns, read whole on the main thread at each tick of the editor.
// The plug-in outlives every tick of its editor, so the pointers stay valid
// for as long as they are read.
#pragma once

#include <atomic>
#include <cstdint>

struct MeterFeed {
  // A level or a gain in dB, for meters.
  const std::atomic<float>* value = nullptr;
  // A state, for lights.
  const std::atomic<bool>* flag = nullptr;
  // Counts the publications, so a reader can tell that they stopped.
  const std::atomic<uint32_t>* sequence = nullptr;
};
