// The growable byte buffer that carries a plug-in's saved parameter values:
// writing appends at the end, reading takes bytes at a given position. Doubles
// are stored as little-endian IEEE 754 whatever the machine.
#pragma once

#include <cstdint>
#include <vector>

class StateChunk {
public:
  // maxSize bounds the chunk's growth; appends that would pass it fail.
  explicit StateChunk(int32_t maxSize = INT32_MAX) : limit(maxSize < 0 ? 0 : maxSize) {}

  // [any thread; allocates] append; false (nothing written) when the chunk cannot grow.
  bool PutBytes(const void* data, int32_t size);
  bool PutDouble(double v);
  bool PutInt32(int32_t v);

  // [any thread; no allocation] read at pos; the position after the value, or -1
  // when the chunk has not enough bytes there (out untouched).
  int32_t GetBytes(void* out, int32_t size, int32_t pos) const;
  int32_t GetDouble(double& out, int32_t pos) const;
  int32_t GetInt32(int32_t& out, int32_t pos) const;

  int32_t Size() const { return static_cast<int32_t>(bytes.size()); }
  int32_t MaxSize() const { return limit; }
  // Resizes to size bytes (new bytes are 0); false when that passes the limit.
  bool Resize(int32_t size);
  void Clear() { bytes.clear(); }
  uint8_t* Data() { return bytes.data(); }
  const uint8_t* Data() const { return bytes.data(); }

private:
  std::vector<uint8_t> bytes;
  int32_t limit;
};
