// Interface IDs in the byte order of the platform being compiled, checked
// against bytes written out by hand, so the ID helper is proven.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/vst3/sdk/Vst3.h"

using namespace Vst3;

namespace {

// Compares interface IDs and result codes with values written out by hand for each platform. Every
// row carries both byte orders, and the build picks the one that applies, so the expected bytes
// never pass through the helper under test.
struct IidCase {
  const char* name;
  Uid iid;
  unsigned char linuxBytes[16];
  unsigned char windowsBytes[16];
};

// FUnknown has the same bytes twice because its first three fields are zero and reversing them
// changes nothing. The other rows differ in their first eight bytes only.
const IidCase kCases[] = {
    {"IComponent",
     IComponent::kIid,
     {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02},
     {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02}},
    {"FUnknown",
     FUnknown::kIid,
     {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46},
     {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
    {"IPluginFactory2",
     IPluginFactory2::kIid,
     {0x00, 0x07, 0xB6, 0x50, 0xF2, 0x4B, 0x4C, 0x0B, 0xA4, 0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB},
     {0x50, 0xB6, 0x07, 0x00, 0x4B, 0xF2, 0x0B, 0x4C, 0xA4, 0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB}},
    {"IEditController",
     IEditController::kIid,
     {0xDC, 0xD7, 0xBB, 0xE3, 0x77, 0x42, 0x44, 0x8D, 0xA8, 0x74, 0xAA, 0xCC, 0x97, 0x9C, 0x75, 0x9E},
     {0xE3, 0xBB, 0xD7, 0xDC, 0x42, 0x77, 0x8D, 0x44, 0xA8, 0x74, 0xAA, 0xCC, 0x97, 0x9C, 0x75, 0x9E}},
};

}  // namespace

TEST(Vst3Ids, BytesFollowThePlatformOrder) {
  for (const IidCase& c : kCases) {
    SCOPED_TRACE(c.name);
#if defined(_WIN32)
    const unsigned char* want = c.windowsBytes;
#else
    const unsigned char* want = c.linuxBytes;
#endif
    EXPECT_EQ(std::memcmp(c.iid.Data(), want, 16), 0);
    // Matches has to agree with the raw comparison above, since it takes the ID as plain
    // characters.
    EXPECT_TRUE(c.iid.Matches(reinterpret_cast<const char*>(want)));
  }
  EXPECT_FALSE(IComponent::kIid.Matches(IAudioProcessor::kIid.Data()));
  // A null ID counts as a mismatch and must not be read.
  EXPECT_FALSE(IComponent::kIid.Matches(nullptr));
}

TEST(Vst3Ids, ResultCodesFollowThePlatform) {
#if defined(_WIN32)
  // Compared as unsigned, because these codes have the top bit set and are negative as signed
  // 32-bit numbers.
  EXPECT_EQ(static_cast<uint32>(kNoInterface), 0x80004002u);
  EXPECT_EQ(static_cast<uint32>(kNotImplemented), 0x80004001u);
#else
  EXPECT_EQ(kNoInterface, -1);
  EXPECT_EQ(kNotImplemented, 3);
#endif
  EXPECT_EQ(kResultOk, 0);
  EXPECT_EQ(kResultFalse, 1);
}
