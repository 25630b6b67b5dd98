// What the module's factory needs from the expander: its class identity and
// the function that constructs it.
#include "framework/vst3/PluginEntry.h"

#include "OruExpander/Identity.rc.h"
#include "framework/vst3/sdk/Vst3Base.h"
#include "plugin/OruExpander.h"
#include "plugin/PluginIdentity.h"

namespace {

// The resource script and the build files see PluginIdentity.h as CMake read
// it (OruExpander/Identity.rc.h); the compiler checks that reading.
constexpr bool SameText(const char* a, const char* b) {
  // Both texts are walked in step. "ab" against "abc" ends with the terminator against 'c', so the
  // shorter text is not read past its end.
  return *a == *b && (*a == '\0' || SameText(a + 1, b + 1));
}
static_assert(SameText(ORU_ID_EFFECT_NAME, OruIdentity::kEffectName) &&
                  SameText(ORU_ID_VENDOR_NAME, OruIdentity::kVendorName) &&
                  SameText(ORU_ID_MODULE_FILE_NAME, OruIdentity::kModuleFileName) &&
                  ORU_ID_RESOURCE_LANGUAGE == OruIdentity::kResourceLanguage,
              "the build reads PluginIdentity.h otherwise than the compiler");
static_assert(ORU_ID_BACKGROUND_ID == OruIdentity::kBackgroundId &&
                  SameText(ORU_ID_BACKGROUND_NAME, OruIdentity::kBackgroundName) &&
                  ORU_ID_KNOB_ID == OruIdentity::kKnobId &&
                  SameText(ORU_ID_KNOB_NAME, OruIdentity::kKnobName),
              "the build reads the picture resources otherwise than the compiler");

constexpr Vst3::Uid kClassUid = Vst3::MakeUid(OruIdentity::kClassIdWords[0], OruIdentity::kClassIdWords[1],
                                              OruIdentity::kClassIdWords[2], OruIdentity::kClassIdWords[3]);

#if defined(_WIN32)
constexpr bool SameBytes(const Vst3::Uid& uid, const uint8_t (&bytes)[16], int i = 0) {
  // The index test comes first, so bytes[16] is never evaluated; a constant expression would
  // reject that read.
  return i == 16 || (static_cast<uint8_t>(uid.bytes[i]) == bytes[i] && SameBytes(uid, bytes, i + 1));
}
// On Windows the first word 0xF2AEE70D is held as 0D E7 AE F2 and the second, 0x00DE4F4E, as DE 00
// 4E 4F. The last two words keep their written order: 5A 65 6C 71 is 'Z' 'e' 'l' 'q'. A changed
// word or byte order stops the build here.
static_assert(SameBytes(kClassUid, OruIdentity::kClassId),
              "the Windows class ID bytes are fixed by saved projects");
#endif

}  // namespace

// Each call makes a new object and nothing here keeps the pointer, so its lifetime is the caller's
// concern.
IVst3Plugin* ConstructPluginObject() { return new OruExpander(); }

const Vst3ClassIdentity& PluginClassIdentity() {
  // Filled once, on the first call, which C++ guards against concurrent callers; later calls
  // return the same object.
  static const Vst3ClassIdentity identity = [] {
    Vst3ClassIdentity id{};
    for (int i = 0; i < 16; ++i) id.classId[i] = static_cast<unsigned char>(kClassUid.bytes[i]);
    id.name = OruIdentity::kEffectName;
    id.vendor = OruIdentity::kVendorName;
    id.url = OruIdentity::kVendorUrl;
    id.email = OruIdentity::kVendorEmail;
    id.factoryFlags = OruIdentity::kFactoryFlags;
    id.category = OruIdentity::kCategory;
    id.cardinality = OruIdentity::kCardinality;
    id.classFlags = OruIdentity::kClassFlags;
    id.subCategories = OruIdentity::kSubCategories;
    id.version = OruIdentity::kVersionText;
    id.sdkVersion = OruIdentity::kSdkVersionText;
    return id;
  }();
  return identity;
}
