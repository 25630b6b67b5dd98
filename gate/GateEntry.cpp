// What the module's factory needs from the gate: its class identity and the
// function that constructs it.
#include "framework/vst3/PluginEntry.h"

#include "framework/vst3/sdk/Vst3Base.h"
#include "gate/GateIdentity.h"
#include "gate/OruGate.h"

namespace {

// Built from the words, not from kClassId, because those bytes are in the Windows order only.
constexpr Vst3::Uid kClassUid =
    Vst3::MakeUid(OruGateIdentity::kClassIdWords[0], OruGateIdentity::kClassIdWords[1],
                  OruGateIdentity::kClassIdWords[2], OruGateIdentity::kClassIdWords[3]);

#if defined(_WIN32)
// Compares from byte i on and stops at the first difference; testing i == 16 first keeps the index
// inside the array. The cast matters if uid.bytes holds signed chars: 0xE1 would read as -31 and
// never equal 225.
constexpr bool SameBytes(const Vst3::Uid& uid, const uint8_t (&bytes)[16], int i = 0) {
  return i == 16 || (static_cast<uint8_t>(uid.bytes[i]) == bytes[i] && SameBytes(uid, bytes, i + 1));
}
static_assert(SameBytes(kClassUid, OruGateIdentity::kClassId),
              "the Windows class ID bytes are fixed by saved projects");
#endif

}  // namespace

IVst3Plugin* ConstructPluginObject() { return new OruGate(); }

// The identity is built on the first call and then shared: C++ initialises a local static once
// even when threads race for it, and the reference stays valid until the program exits.
const Vst3ClassIdentity& PluginClassIdentity() {
  static const Vst3ClassIdentity identity = [] {
    Vst3ClassIdentity id{};
    for (int i = 0; i < 16; ++i) id.classId[i] = static_cast<unsigned char>(kClassUid.bytes[i]);
    id.name = OruGateIdentity::kEffectName;
    id.vendor = OruGateIdentity::kVendorName;
    id.url = OruGateIdentity::kVendorUrl;
    id.email = OruGateIdentity::kVendorEmail;
    id.factoryFlags = OruGateIdentity::kFactoryFlags;
    id.category = OruGateIdentity::kCategory;
    id.cardinality = OruGateIdentity::kCardinality;
    id.classFlags = OruGateIdentity::kClassFlags;
    id.subCategories = OruGateIdentity::kSubCategories;
    id.version = OruGateIdentity::kVersionText;
    id.sdkVersion = OruGateIdentity::kSdkVersionText;
    return id;
  }();
  return identity;
}
