// Everything by which hosts, users and stored projects recognise the gate:
// names, codes, class ID, version, category and buses. Changing any of these
// breaks the link between saved projects and the plug-in.
#pragma once

#include <cstdint>

// The build sets the version from the CMake project (gate/CMakeLists.txt).
#if !defined(ORU_GATE_VERSION_MAJOR) || !defined(ORU_GATE_VERSION_MINOR) || \
    !defined(ORU_GATE_VERSION_PATCH) || !defined(ORU_GATE_VERSION_TEXT)
#error "the build defines ORU_GATE_VERSION_MAJOR, _MINOR, _PATCH and _TEXT"
#endif

namespace OruGateIdentity {

// Four characters packed with the first in the most significant byte.
constexpr int32_t FourCC(const char (&c)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(c[3])));
}

constexpr const char* kEffectName = "OruGate";
constexpr const char* kModuleFileName = "OruGate.vst3";
constexpr const char* kProductName = "";
constexpr const char* kVendorName = "Pemberlix";

#ifndef ORU_VENDOR_URL
#define ORU_VENDOR_URL "https://pemberlix.example"
#endif
#ifndef ORU_VENDOR_EMAIL
#define ORU_VENDOR_EMAIL "support@pemberlix.example"
#endif
constexpr const char* kVendorUrl = ORU_VENDOR_URL;
constexpr const char* kVendorEmail = ORU_VENDOR_EMAIL;

constexpr int32_t kVersionMajor = ORU_GATE_VERSION_MAJOR;
constexpr int32_t kVersionMinor = ORU_GATE_VERSION_MINOR;
constexpr int32_t kVersionPatch = ORU_GATE_VERSION_PATCH;
constexpr const char* kVersionText = ORU_GATE_VERSION_TEXT;
constexpr int32_t kVersion = kVersionMajor * 65536 + kVersionMinor * 256 + kVersionPatch;

constexpr int32_t kUniqueId = FourCC("ogt1");
constexpr int32_t kVendorId = FourCC("Zelq");

// The class ID as hosts print and store it on every system: four 32-bit
// numbers, 93A4C2E15B7D4F085A656C716F677431. Each module stores them in its
// platform's byte order, so a project finds the plug-in whichever system saved it.
constexpr uint32_t kClassIdWords[4] = {0x93A4C2E1, 0x5B7D4F08, 0x5A656C71, 0x6F677431};
// The Windows storage bytes: the first number and the next two halves low
// byte first, then the vendor code and the unique code, first character first.
constexpr uint8_t kClassId[16] = {0xE1, 0xC2, 0xA4, 0x93, 0x7D, 0x5B, 0x08, 0x4F,
                                  'Z',  'e',  'l',  'q',  'o',  'g',  't',  '1'};

constexpr const char* kSdkVersionText = "VST 3.6.0";
constexpr const char* kCategory = "Audio Module Class";
constexpr const char* kSubCategories = "Fx|Dynamics";
constexpr int32_t kCardinality = 0x7FFFFFFF;  // many instances
constexpr uint32_t kClassFlags = 2;           // simple mode supported
constexpr int32_t kFactoryFlags = 0x10;       // Unicode

// Main buses mono or stereo, in and out alike; the key input mono or stereo.
constexpr const char* kChannelIO = "1-1 2-2";
constexpr int32_t kSidechainChannels = 2;
constexpr const char* kInputBusName = "Main Input";
constexpr const char* kOutputBusName = "Output";
constexpr const char* kSidechainBusName = "Sidechain";
constexpr bool kTakesMidi = false;
constexpr bool kIsInstrument = false;

// The editor's pictures (resources of type "PNG"), by number; the names are
// the picture files under the project root. The build reads these one-line
// constants too (the Windows resource script, the Linux compiled-in table).
// The knob filmstrip is OruExpander's, under its number.
constexpr int32_t kBackgroundId = 201;
constexpr const char* kBackgroundName = "resources/img/gate/Background.png";
constexpr int32_t kKnobId = 102;
constexpr const char* kKnobName = "resources/img/KNB02uni43.png";
constexpr int32_t kKnobFrames = 43;
constexpr int32_t kSwitchId = 203;
constexpr const char* kSwitchName = "resources/img/gate/Switch.png";
constexpr int32_t kLevelMeterId = 204;
constexpr const char* kLevelMeterName = "resources/img/gate/LevelMeter.png";
constexpr int32_t kGainMeterId = 205;
constexpr const char* kGainMeterName = "resources/img/gate/GainMeter.png";
constexpr int32_t kMarksId = 206;
constexpr const char* kMarksName = "resources/img/gate/Marks.png";
constexpr int32_t kLightId = 207;
constexpr const char* kLightName = "resources/img/gate/Light.png";
// The same drawn at 2x and 3x for high-density screens, numbered as the
// editor looks them up: the 1x number plus 1000 times the scale.
constexpr int32_t kKnob2xId = 2102;
constexpr const char* kKnob2xName = "resources/img/KNB02uni43@2x.png";
constexpr int32_t kKnob3xId = 3102;
constexpr const char* kKnob3xName = "resources/img/KNB02uni43@3x.png";
constexpr int32_t kBackground2xId = 2201;
constexpr const char* kBackground2xName = "resources/img/gate/Background@2x.png";
constexpr int32_t kBackground3xId = 3201;
constexpr const char* kBackground3xName = "resources/img/gate/Background@3x.png";
constexpr int32_t kSwitch2xId = 2203;
constexpr const char* kSwitch2xName = "resources/img/gate/Switch@2x.png";
constexpr int32_t kSwitch3xId = 3203;
constexpr const char* kSwitch3xName = "resources/img/gate/Switch@3x.png";
constexpr int32_t kLevelMeter2xId = 2204;
constexpr const char* kLevelMeter2xName = "resources/img/gate/LevelMeter@2x.png";
constexpr int32_t kLevelMeter3xId = 3204;
constexpr const char* kLevelMeter3xName = "resources/img/gate/LevelMeter@3x.png";
constexpr int32_t kGainMeter2xId = 2205;
constexpr const char* kGainMeter2xName = "resources/img/gate/GainMeter@2x.png";
constexpr int32_t kGainMeter3xId = 3205;
constexpr const char* kGainMeter3xName = "resources/img/gate/GainMeter@3x.png";
constexpr int32_t kMarks2xId = 2206;
constexpr const char* kMarks2xName = "resources/img/gate/Marks@2x.png";
constexpr int32_t kMarks3xId = 3206;
constexpr const char* kMarks3xName = "resources/img/gate/Marks@3x.png";
constexpr int32_t kLight2xId = 2207;
constexpr const char* kLight2xName = "resources/img/gate/Light@2x.png";
constexpr int32_t kLight3xId = 3207;
constexpr const char* kLight3xName = "resources/img/gate/Light@3x.png";

}  // namespace OruGateIdentity
