// The basic VST3 binary vocabulary declared by the project itself: scalar
// types, calling convention, result codes, interface IDs and FUnknown.
// Nothing here knows about plug-ins; the host harness includes it as well.
// IDs are built from their four 32-bit numbers in the byte order of the
// platform being compiled, so one source serves Linux and both Windows ABIs.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define ORU_VST3_CALL __stdcall
#else
#define ORU_VST3_CALL
#endif

namespace Vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using String128 = char16[128];
using FIDString = const char8*;
using CString = const char8*;
using AttrID = const char8*;
using TUID = char[16];

using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using UnitID = int32;
using ProgramListID = int32;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using KnobMode = int32;
using SpeakerArrangement = uint64;
using Sample32 = float;
using Sample64 = double;
using UCoord = int32;

#if defined(_WIN32)
// COM values, so that hosts built against the published headers agree.
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// The 16 storage bytes of an interface or class ID.
struct Uid {
  char bytes[16];

  // Same bytes as the TUID (or FIDString) a host passes.
  bool Matches(const char* other) const {
    if (other == nullptr) return false;
    for (int i = 0; i < 16; ++i)
      if (bytes[i] != other[i]) return false;
    return true;
  }
  const char* Data() const { return bytes; }
};

// Builds an ID from its four numbers. Windows stores the first half
// COM-style (little-endian l1, then the two halves of l2 each little-endian);
// elsewhere all four numbers are big-endian.
constexpr Uid MakeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
  Uid u{};
#if defined(_WIN32)
  u.bytes[0] = static_cast<char>(l1 & 0xFF);
  u.bytes[1] = static_cast<char>((l1 >> 8) & 0xFF);
  u.bytes[2] = static_cast<char>((l1 >> 16) & 0xFF);
  u.bytes[3] = static_cast<char>((l1 >> 24) & 0xFF);
  u.bytes[4] = static_cast<char>((l2 >> 16) & 0xFF);
  u.bytes[5] = static_cast<char>((l2 >> 24) & 0xFF);
  u.bytes[6] = static_cast<char>(l2 & 0xFF);
  u.bytes[7] = static_cast<char>((l2 >> 8) & 0xFF);
#else
  for (int i = 0; i < 4; ++i) u.bytes[i] = static_cast<char>((l1 >> (24 - 8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) u.bytes[4 + i] = static_cast<char>((l2 >> (24 - 8 * i)) & 0xFF);
#endif
  for (int i = 0; i < 4; ++i) u.bytes[8 + i] = static_cast<char>((l3 >> (24 - 8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) u.bytes[12 + i] = static_cast<char>((l4 >> (24 - 8 * i)) & 0xFF);
  return u;
}

class FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
  virtual tresult ORU_VST3_CALL queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 ORU_VST3_CALL addRef() = 0;
  virtual uint32 ORU_VST3_CALL release() = 0;

protected:
  ~FUnknown() = default;  // interfaces are never deleted through their own type
};

class IPluginBase : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
  virtual tresult ORU_VST3_CALL initialize(FUnknown* context) = 0;
  virtual tresult ORU_VST3_CALL terminate() = 0;

protected:
  ~IPluginBase() = default;
};

class IBStream : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
  enum SeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
  virtual tresult ORU_VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult ORU_VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult ORU_VST3_CALL seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult ORU_VST3_CALL tell(int64* pos) = 0;

protected:
  ~IBStream() = default;
};

// Asks `unknown` for interface T; the caller owns the reference it gets.
template <class T>
T* QueryInterface(FUnknown* unknown) {
  if (unknown == nullptr) return nullptr;
  void* obj = nullptr;
  if (unknown->queryInterface(T::kIid.Data(), &obj) != kResultOk) return nullptr;
  return static_cast<T*>(obj);
}

}  // namespace Vst3
