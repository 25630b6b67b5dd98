// The class-factory interfaces and their information records, as a host
// reads them right after loading a module.
#pragma once

#include "framework/vst3/sdk/Vst3Base.h"

namespace Vst3 {

// Declares how a host finds and creates the classes of a loaded module. It gets an IPluginFactory
// from the GetFactoryProc export, reads class records by index and passes a record's cid to
// createInstance. The later factory interfaces extend the earlier ones, so the older methods keep
// their vtable positions. The records are fixed-size fields whose layouts are pinned at the end.
struct PFactoryInfo {
  enum FactoryFlags : int32 {
    kNoFlags = 0,
    kClassesDiscardable = 1,
    kLicenseCheck = 2,
    kComponentNonDiscardable = 8,
    kUnicode = 0x10
  };
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

// For the cardinality field: the largest int32, meaning no practical limit on instances.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;

struct PClassInfo {
  // Sixteen raw bytes that may include zeros, not a text: CopyField would stop at the first zero
  // byte.
  char cid[16];
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

// Bits for classFlags. kDistributable says that component and controller can run apart, which one
// object that is both cannot offer.
enum ComponentFlags : uint32 { kDistributable = 1, kSimpleModeSupported = 2 };

struct PClassInfo2 {
  char cid[16];
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

struct PClassInfoW {
  char cid[16];
  int32 cardinality;
  char8 category[32];
  // ToUtf16 assumes 128 units unless told otherwise, so this and the other 64-unit fields need an
  // explicit 64.
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

class IPluginFactory : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
  virtual tresult ORU_VST3_CALL getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 ORU_VST3_CALL countClasses() = 0;
  virtual tresult ORU_VST3_CALL getClassInfo(int32 index, PClassInfo* info) = 0;
  // Both IDs are typed as text but hold 16 raw bytes. Compare them with Uid::Matches; SameText
  // stops at a zero byte, and the ID of FUnknown begins with one.
  virtual tresult ORU_VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) = 0;

protected:
  ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
  static constexpr Uid kIid = MakeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
  virtual tresult ORU_VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) = 0;

protected:
  ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
  static constexpr Uid kIid = MakeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
  virtual tresult ORU_VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult ORU_VST3_CALL setHostContext(FUnknown* context) = 0;

protected:
  ~IPluginFactory3() = default;
};

// The module export a host looks up by name.
using GetFactoryProc = IPluginFactory*(ORU_VST3_CALL*)();

static_assert(sizeof(PFactoryInfo) == 452, "PFactoryInfo size");
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
                  offsetof(PFactoryInfo, flags) == 448,
              "PFactoryInfo layout");
static_assert(sizeof(PClassInfo) == 116, "PClassInfo size");
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
                  offsetof(PClassInfo, name) == 52,
              "PClassInfo layout");
// The first 116 bytes match PClassInfo; 4 + 128 + 3 * 64 more make 440.
static_assert(sizeof(PClassInfo2) == 440, "PClassInfo2 size");
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120 &&
                  offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312 &&
                  offsetof(PClassInfo2, sdkVersion) == 376,
              "PClassInfo2 layout");
static_assert(sizeof(PClassInfoW) == 696, "PClassInfoW size");
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
                  offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
                  offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568,
              "PClassInfoW layout");

}  // namespace Vst3
