// Shared pieces of the fuzz targets: a check that stops the run with a reason
// (libFuzzer keeps the input; the replay program names the file), and a reader
// that turns the fuzzer's bytes into the host's decisions. Each target defines
// LLVMFuzzerTestOneInput; the same source links into the libFuzzer program of
// the fuzz build and into the replay program of the normal build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#define ORU_FUZZ_CHECK(condition, ...)                                                            \
  do {                                                                                            \
    if (!(condition)) {                                                                           \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n  ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                          \
      std::fputc('\n', stderr);                                                                   \
      std::abort();                                                                               \
    }                                                                                             \
  } while (0)

// A planted fault (ORU_FUZZ_PLANT=<target>) shows that the fuzzer reaches a
// condition within its time; it is never part of a normal build.
#define ORU_FUZZ_PLANTED(condition, what)                        \
  do {                                                           \
    if (condition) {                                             \
      std::fprintf(stderr, "planted fault reached: %s\n", what); \
      std::abort();                                              \
    }                                                            \
  } while (0)

namespace OruFuzz {

// Consumes the input from the front; once it is used up every value is zero.
class Bytes {
public:
  Bytes(const std::uint8_t* d, std::size_t n) : data(d), left(n) {}

  template <class T>
  T Take() {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    unsigned char raw[sizeof(T)] = {};
    const std::size_t n = left < sizeof(T) ? left : sizeof(T);
    if (n > 0) std::memcpy(raw, data, n);
    data += n;
    left -= n;
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
  }
  // A number in 0..count-1.
  std::uint32_t Below(std::uint32_t count) { return count == 0 ? 0 : Take<std::uint32_t>() % count; }
  bool Flag() { return (Take<std::uint8_t>() & 1) != 0; }
  std::size_t Left() const { return left; }

private:
  const std::uint8_t* data;
  std::size_t left;
};

}  // namespace OruFuzz
