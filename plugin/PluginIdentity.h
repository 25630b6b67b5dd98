// Everything by which hosts, users and stored projects recognise the expander:
// names, codes, class ID, version, category, buses, resources and the
// declarations its construction passes to the plug-in base. Changing any of
// these breaks the link between saved projects and the plug-in.
//
// This is the one place these values are typed. The build reads the one-line
// text and integer constants too (cmake/OruProduct.cmake): the resource script,
// the module's file name and the compiled-in pictures come from them, so keep
// each such constant on one line. The version is the project's, from the root
// CMakeLists.txt, through the generated OruExpander/Version.h.
#pragma once

#include <cstdint>

#include "OruExpander/Version.h"

namespace OruIdentity {

// Four characters packed with the first in the most significant byte.
constexpr int32_t FourCC(const char (&c)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(c[3])));
}

constexpr const char* kEffectName = "OruExpander";
// The Windows module and the bundle folder.
constexpr const char* kModuleFileName = "OruExpander.vst3";
constexpr const char* kProductName = "";
constexpr const char* kVendorName = "Pemberlix";

// Factory information; the build may override both.
#ifndef ORU_VENDOR_URL
#define ORU_VENDOR_URL "https://pemberlix.example"
#endif
#ifndef ORU_VENDOR_EMAIL
#define ORU_VENDOR_EMAIL "support@pemberlix.example"
#endif
constexpr const char* kVendorUrl = ORU_VENDOR_URL;
constexpr const char* kVendorEmail = ORU_VENDOR_EMAIL;

constexpr const char* kVersionText = OruExpanderVersion::kText;
constexpr int32_t kVersion =
    OruExpanderVersion::kMajor * 65536 + OruExpanderVersion::kMinor * 256 + OruExpanderVersion::kPatch;
constexpr const char* kSdkVersionText = "VST 3.6.0";

constexpr int32_t kUniqueId = FourCC("n3l3");
constexpr int32_t kVendorId = FourCC("Zelq");

// The class ID as hosts print and store it on every system: four 32-bit
// numbers, the text F2AEE70D00DE4F4E5A656C716E336C33 ({F2AEE70D-00DE-4F4E-
// 5A65-6C716E336C33} on Windows). Each module stores them in its platform's
// byte order, so a project finds the plug-in whichever system saved it.
constexpr uint32_t kClassIdWords[4] = {0xF2AEE70D, 0x00DE4F4E, 0x5A656C71, 0x6E336C33};
// The Windows storage bytes, which projects saved on Windows hold: eight
// constant bytes, then the vendor code and the unique code, each first
// character first.
constexpr uint8_t kClassId[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                  'Z',  'e',  'l',  'q',  'n',  '3',  'l',  '3'};

constexpr const char* kCategory = "Audio Module Class";
constexpr const char* kSubCategories = "Fx|Dynamics";
constexpr int32_t kCardinality = 0x7FFFFFFF;  // many instances
constexpr uint32_t kClassFlags = 2;           // simple mode supported
constexpr int32_t kFactoryFlags = 0x10;       // Unicode

constexpr const char* kChannelIO = "1-1";
constexpr const char* kInputBusName = "Main Input";
constexpr const char* kOutputBusName = "Output";
constexpr int32_t kSidechainChannels = 0;
constexpr int32_t kLatencySamples = 0;
constexpr bool kTakesMidi = false;
constexpr bool kIsInstrument = false;

constexpr int32_t kPresetCount = 1;
constexpr const char* kDefaultPresetName = "-";

// Bitmap resources (type "PNG"), by number; the names are the picture files
// under the project root.
constexpr int32_t kResourceLanguage = 1033;  // US English
constexpr int32_t kBackgroundId = 101;
constexpr const char* kBackgroundName = "resources/img/Background.png";
constexpr int32_t kKnobId = 102;
constexpr const char* kKnobName = "resources/img/KNB02uni43.png";
constexpr int32_t kKnobFrames = 43;
// The same two drawn at 2x and 3x for high-density screens, numbered as the
// editor looks them up: the 1x number plus 1000 times the scale.
constexpr int32_t kBackground2xId = 2101;
constexpr const char* kBackground2xName = "resources/img/Background@2x.png";
constexpr int32_t kBackground3xId = 3101;
constexpr const char* kBackground3xName = "resources/img/Background@3x.png";
constexpr int32_t kKnob2xId = 2102;
constexpr const char* kKnob2xName = "resources/img/KNB02uni43@2x.png";
constexpr int32_t kKnob3xId = 3102;
constexpr const char* kKnob3xName = "resources/img/KNB02uni43@3x.png";

}  // namespace OruIdentity
