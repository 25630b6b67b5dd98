// What the audio thread tells the editor's meters, once per block: plain
// atomics, so publishing never allocates nor waits, and a reader on any
// thread sees each value whole. The editor applies its own ballistics.
#pragma once

#include <atomic>
#include <cstdint>

struct GateMeters {
  // Below any level a block can report; meters rest here.
  static constexpr float kFloorDb = -144.0f;

  // [audio thread] the block's peak key level (after the key filters) in dBFS,
  // its deepest gain in dB (0 or below), and whether the gate is open or
  // holding at the block's end.
  void Publish(float keyDb, float gainDb, bool isOpen) {
    keyLevelDb.store(keyDb, std::memory_order_relaxed);
    gainReductionDb.store(gainDb, std::memory_order_relaxed);
    open.store(isOpen, std::memory_order_relaxed);
    blocks.fetch_add(1, std::memory_order_release);
  }
  // [audio or main thread] processing stopped or the signal was cleared.
  void Rest() { Publish(kFloorDb, 0.0f, false); }

  std::atomic<float> keyLevelDb{kFloorDb};
  std::atomic<float> gainReductionDb{0.0f};
  std::atomic<bool> open{false};
  // Counts publications, so a reader can tell that blocks stopped arriving.
  std::atomic<uint32_t> blocks{0};
};
