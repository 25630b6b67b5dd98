/*
 * Appends raw bytes and fixed-width numbers to one buffer and reads them back by position. The
 * typed writers and readers go through PutBytes and GetBytes, which hold the bounds checks. Each
 * successful read returns the position for the next one, so a caller must read values in the order
 * and widths they were written.
 */
#include "framework/StateChunk.h"

#include <cstring>
#include <new>

bool StateChunk::PutBytes(const void* data, int32_t size) {
  if (size < 0 || (size > 0 && !data)) return false;
  // Summed in 64 bits, so a large size cannot wrap around and pass the limit.
  if (static_cast<int64_t>(bytes.size()) + size > limit) return false;
  try {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  } catch (...) {  // out of memory: the chunk cannot grow
    return false;
  }
  return true;
}

bool StateChunk::PutDouble(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  uint8_t le[8];
  // Low byte first: 1.0 is stored as six zero bytes, then F0 3F.
  for (int i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(bits >> (8 * i));
  return PutBytes(le, 8);
}

bool StateChunk::PutInt32(int32_t v) {
  auto bits = static_cast<uint32_t>(v);
  uint8_t le[4];
  for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(bits >> (8 * i));
  return PutBytes(le, 4);
}

int32_t StateChunk::GetBytes(void* out, int32_t size, int32_t pos) const {
  // With 10 bytes held, reading 8 at position 2 returns 10, at position 3 it returns -1.
  if (pos < 0 || size < 0 || static_cast<int64_t>(pos) + size > static_cast<int64_t>(bytes.size())) return -1;
  if (size > 0) std::memcpy(out, bytes.data() + pos, static_cast<size_t>(size));
  return pos + size;
}

int32_t StateChunk::GetDouble(double& out, int32_t pos) const {
  uint8_t le[8];
  int32_t next = GetBytes(le, 8, pos);
  if (next < 0) return -1;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(le[i]) << (8 * i);
  std::memcpy(&out, &bits, sizeof out);
  return next;
}

int32_t StateChunk::GetInt32(int32_t& out, int32_t pos) const {
  uint8_t le[4];
  int32_t next = GetBytes(le, 4, pos);
  if (next < 0) return -1;
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(le[i]) << (8 * i);
  out = static_cast<int32_t>(bits);
  return next;
}

bool StateChunk::Resize(int32_t size) {
  if (size < 0 || size > limit) return false;
  try {
    // Shrinking drops bytes from the end, and later appends continue from the new size.
    bytes.resize(static_cast<size_t>(size), 0);
  } catch (...) {
    return false;
  }
  return true;
}
