/*
 * Checks how parameter values are stored in a byte chunk, read back, compared and kept as presets.
 * A stored state is simply one 8-byte double per parameter in index order, so positions follow
 * from the index. Reading clamps each value and then runs ParamChanged, which the tests observe
 * through TestPlugin's record. Presets build on the same path: recalling a filled slot reads its
 * chunk, while recalling an unused one writes the current values into it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/framework/TestPlugin.h"

namespace {

// Three parameters with distinct ranges so clamping shows per parameter.
class StatePlugin : public TestPlugin {
public:
  // Many expectations depend on the defaults 1.0, 5.0 and 0.5. Time starts at 1.0, so a missing or
  // NaN value, which becomes 0.0, shows there as 1.0.
  explicit StatePlugin(int32_t presetCount = 1) : TestPlugin(3, "1-1", presetCount) {
    ParamAt(0)->SetupContinuous("Gain", 1.0, -10.0, 10.0, 0.1, "dB");
    ParamAt(1)->SetupContinuous("Time", 5.0, 1.0, 100.0, 0.1, "ms");
    ParamAt(2)->SetupContinuous("Mix", 0.5, 0.0, 1.0, 0.01, "");
  }
  std::vector<double> Values() const {
    return {ParamAt(0)->Value(), ParamAt(1)->Value(), ParamAt(2)->Value()};
  }
};

// Builds a state by hand, without a header: value i starts at byte 8 * i. It uses EXPECT because
// GoogleTest's ASSERT macros need a function that returns void.
StateChunk ChunkOf(const std::vector<double>& values) {
  StateChunk chunk;
  for (double v : values) EXPECT_TRUE(chunk.PutDouble(v));
  return chunk;
}

TEST(StateChunk, DoublesAndWordsAreLittleEndian) {
  StateChunk chunk;
  ASSERT_TRUE(chunk.PutDouble(-2.0));
  ASSERT_TRUE(chunk.PutInt32(1));
  // -2.0 has only its top byte set, 0xc0, and it comes last; the integer 1 puts its low byte
  // first.
  const uint8_t expected[] = {0, 0, 0, 0, 0, 0, 0, 0xc0, 1, 0, 0, 0};
  ASSERT_EQ(chunk.Size(), 12);
  EXPECT_EQ(std::memcmp(chunk.Data(), expected, sizeof expected), 0);
  double d = 0;
  int32_t w = 0;
  // A read returns the position after the value, ready to be passed to the next read.
  EXPECT_EQ(chunk.GetDouble(d, 0), 8);
  EXPECT_EQ(d, -2.0);
  EXPECT_EQ(chunk.GetInt32(w, 8), 12);
  EXPECT_EQ(w, 1);
  // 5 + 8 = 13 is beyond the 12 bytes stored, and a negative position is refused too; both give
  // -1.
  EXPECT_EQ(chunk.GetDouble(d, 5), -1);
  EXPECT_EQ(chunk.GetInt32(w, -1), -1);
}

TEST(State, SerializeWritesEveryValueInIndexOrder) {
  StatePlugin plug;
  plug.ParamAt(1)->SetClamped(42.5);
  StateChunk chunk;
  ASSERT_TRUE(plug.WriteState(chunk));
  ASSERT_EQ(chunk.Size(), 24);
  std::vector<double> read(3);
  for (int i = 0; i < 3; ++i) chunk.GetDouble(read[static_cast<size_t>(i)], 8 * i);
  EXPECT_EQ(read, (std::vector<double>{1.0, 42.5, 0.5}));
}

TEST(State, SerializeStopsWhenTheChunkCannotGrow) {
  StatePlugin plug;
  // Limited to 20 bytes: two values take 16 and the third would need 24, so it is left out whole
  // rather than cut.
  StateChunk chunk(20);
  EXPECT_FALSE(plug.WriteState(chunk));
  EXPECT_EQ(chunk.Size(), 16) << "nothing written past what fits";
}

TEST(State, FullReadReturnsThePositionAfterTheLastValue) {
  StatePlugin plug;
  StateChunk chunk;
  chunk.PutInt32(77);  // a prefix, to read from position 4
  for (double v : {-3.0, 20.0, 0.25}) chunk.PutDouble(v);
  // 4 + 3 * 8 = 28.
  EXPECT_EQ(plug.ReadState(chunk, 4), 28);
  EXPECT_EQ(plug.Values(), (std::vector<double>{-3.0, 20.0, 0.25}));
  EXPECT_EQ(plug.changed, (std::vector<int32_t>{0, 1, 2}));
}

TEST(State, ShortChunkSetsTheMissingValueToZeroClampedAndKeepsTheRest) {
  StatePlugin plug;
  plug.ParamAt(2)->SetClamped(0.75);
  // Together with the next line this makes 12 bytes: Gain is complete, but Time would need bytes 8
  // to 15.
  StateChunk chunk = ChunkOf({4.0});
  chunk.PutBytes("\x01\x02\x03\x04", 4);  // half a value
  EXPECT_EQ(plug.ReadState(chunk, 0), -1);
  // Gain read, Time missing -> 0.0 clamped to 1.0, Mix after it untouched.
  EXPECT_EQ(plug.Values(), (std::vector<double>{4.0, 1.0, 0.75}));
  EXPECT_EQ(plug.changed, (std::vector<int32_t>{0, 1, 2})) << "ParamChanged runs even on failure";
}

TEST(State, StoredValuesAreClampedAndNonFiniteOnesCannotLeak) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> stored, expected;
  };
  // In the first case 50 drops to Gain's 10, -7 rises to Time's 1 and 2 drops to Mix's 1. NaN
  // stays 0.0 for Gain, whose range includes it.
  const Case cases[] = {
      {{50.0, -7.0, 2.0}, {10.0, 1.0, 1.0}},
      {{nan, nan, nan}, {0.0, 1.0, 0.0}},  // like a missing value: 0.0 clamped
      {{inf, -inf, inf}, {10.0, 1.0, 1.0}},
      {{-inf, inf, -inf}, {-10.0, 100.0, 0.0}},
  };
  for (const Case& c : cases) {
    StatePlugin plug;
    // Values that had to be adjusted still count as read, so the position returned is the full 24.
    EXPECT_EQ(plug.ReadState(ChunkOf(c.stored), 0), 24);
    EXPECT_EQ(plug.Values(), c.expected);
  }
}

TEST(State, MatchesStateComparesInSinglePrecision) {
  StatePlugin plug;
  // 5.0000001 becomes exactly 5.0 as a float, so it equals Time's default.
  StateChunk chunk = ChunkOf({0.0, 1.0, 5.0000001, 0.5});
  // The start position counts values, not bytes: 1 skips the leading 0.0. No size is passed, so
  // the caller must make sure that enough values follow.
  EXPECT_TRUE(plug.MatchesState(chunk.Data(), 1));
  EXPECT_FALSE(plug.MatchesState(chunk.Data(), 0));

  // The single-precision difference is compared with 0.00001 itself, not with the float
  // just below it: a difference of exactly 0.00001f still matches.
  plug.ParamAt(0)->SetClamped(0.0);
  StateChunk edge = ChunkOf({static_cast<double>(0.00001f), 5.0, 0.5});
  EXPECT_TRUE(plug.MatchesState(edge.Data(), 0));
  // One float step above the limit is enough to fail.
  StateChunk past = ChunkOf({static_cast<double>(std::nextafter(0.00001f, 1.0f)), 5.0, 0.5});
  EXPECT_FALSE(plug.MatchesState(past.Data(), 0));
}

TEST(Presets, DefaultPresetIsCapturedAndRecalled) {
  StatePlugin plug(1);
  // Capturing fills the first unused slot with the current values and the given name.
  plug.CaptureDefaultPreset("-");
  EXPECT_TRUE(plug.PresetAt(0)->initialised);
  EXPECT_STREQ(plug.PresetAt(0)->name, "-");
  EXPECT_EQ(plug.PresetAt(0)->chunk.Size(), 24);
  plug.CaptureDefaultPreset("again");  // no uninitialised preset left
  EXPECT_STREQ(plug.PresetAt(0)->name, "-");

  // Moves two values away from the captured ones, so the recall has something to bring back.
  plug.ParamAt(0)->SetClamped(-9.0);
  plug.ParamAt(2)->SetClamped(0.0);
  EXPECT_TRUE(plug.RecallPreset(0));
  EXPECT_EQ(plug.Values(), (std::vector<double>{1.0, 5.0, 0.5}));
  EXPECT_EQ(plug.restored, 1);
  EXPECT_FALSE(plug.RecallPreset(1));
  EXPECT_FALSE(plug.RecallPreset(-1));
  // Refused indexes do not run PresetRestored, so the count stays at 1.
  EXPECT_EQ(plug.restored, 1);
}

TEST(Presets, RecallingAnEmptySlotStoresTheCurrentSoundUnderAUserName) {
  StatePlugin plug(4);
  plug.CaptureDefaultPreset("-");
  char name[kPresetNameSize];
  // The captured slot is named "-", so no user name is taken yet and numbering starts at 1.
  plug.NextUserPresetName(name, sizeof name);
  EXPECT_STREQ(name, "user preset 1");

  plug.ParamAt(1)->SetClamped(33.0);
  // Slot 2 is unused, so this stores the current values, 33.0 included, instead of loading any.
  EXPECT_TRUE(plug.RecallPreset(2));
  EXPECT_STREQ(plug.PresetAt(2)->name, "user preset 1");
  EXPECT_EQ(plug.ParamAt(1)->Value(), 33.0);
  EXPECT_TRUE(plug.changed.empty()) << "storing does not change parameters";
  // PresetRestored runs after storing as well, not only after loading.
  EXPECT_EQ(plug.restored, 1);

  EXPECT_TRUE(plug.RecallPreset(1));
  // The number follows the user names already given, not the slot: slot 1 is filled second and
  // becomes 2.
  EXPECT_STREQ(plug.PresetAt(1)->name, "user preset 2");
  EXPECT_STREQ(plug.PresetAt(3)->name, "empty");

  plug.ParamAt(1)->SetClamped(2.0);
  // The slot is now filled, so the same call loads it and replaces 2.0 with the stored 33.0.
  EXPECT_TRUE(plug.RecallPreset(2));
  EXPECT_EQ(plug.ParamAt(1)->Value(), 33.0);
}

TEST(Presets, ATruncatedPresetReportsFailureAndSkipsTheRestoreHooks) {
  // A plug-in without parameters has an empty chunk: reading it at 0 gives 0.
  TestPlugin none(0, "1-1", 1);
  none.CaptureDefaultPreset("-");
  // A returned position of 0 counts as failure, so a state without any values can be captured but
  // not recalled.
  EXPECT_FALSE(none.RecallPreset(0));
  EXPECT_EQ(none.restored, 0);
}

}  // namespace
