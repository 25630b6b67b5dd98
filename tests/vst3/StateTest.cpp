// The saved state: 44 bytes (five little-endian doubles and a bypass word),
// the same through the component's pair and the controller's pair, restoring
// into another instance, and every kind of broken stream.
#include <cstring>
#include <random>

#include "tests/vst3/ModuleFixture.h"

using namespace Vst3;
using namespace OruVst3Test;
using Host::StateSide;

namespace {

// Builds state chunks by hand, loads them into plug-ins through the component's or the
// controller's side, and reads the result back as plain parameter values and a bypass flag.
// StateOf lays the chunk out low byte first: the doubles start at offsets 0, 8, 16, 24 and 32, the
// bypass word at 40. The cut and failing streams rely on these offsets. ExpectValues does the
// reading back, and the values come from two sets that differ in every position, so each number
// shows whether it was loaded or kept.
std::vector<uint8_t> StateOf(const double (&values)[5], int32_t bypass) {
  std::vector<uint8_t> bytes;
  for (double v : values) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(bypass) >> (8 * i)));
  return bytes;
}

// What a new instance reports before any load, and so what remains wherever a partial load
// delivers nothing.
const double kDefaults[5] = {10.0, 10.0, 0.0, 2.0, -2.0};
const double kChanged[5] = {55.5, 3.25, -42.0, 8.0, -0.5};

class StateTest : public ModuleTest {
protected:
  // Reads through the controller's conversion from normalized to plain, so the expected numbers
  // are in plain units. The 1e-9 leaves room for rounding on the way through the 0 to 1 range;
  // bypass is a switch and is compared exactly.
  void ExpectValues(Host::Plugin& plugin, const double (&values)[5], bool bypassed) {
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(plugin.Controller()->normalizedParamToPlain(static_cast<ParamID>(i),
                                                              plugin.Normalized(static_cast<ParamID>(i))),
                  values[i], 1e-9)
          << "parameter " << i;
    EXPECT_EQ(plugin.Normalized(kBypassId), bypassed ? 1.0 : 0.0);
  }
};

}  // namespace

TEST_F(StateTest, DefaultStateIsTheChunkAndAZeroBypassWord) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  for (StateSide side : {StateSide::kController, StateSide::kComponent}) {
    // Starts as an error, so the kResultOk expected below can only have been written by GetState.
    tresult r = kInternalError;
    EXPECT_EQ(plugin->GetState(side, &r), StateOf(kDefaults, 0));
    EXPECT_EQ(r, kResultOk);
  }
}

TEST_F(StateTest, EitherPairRestoresAllValuesAndBypassInAnotherInstance) {
  auto source = NewPlugin();
  ASSERT_TRUE(source);
  ASSERT_EQ(source->SetState(StateSide::kController, StateOf(kChanged, 1)), kResultOk);
  ExpectValues(*source, kChanged, true);

  // Saving and loading through either side gives four combinations. Each loads into a new
  // instance, so no value can be left over from the combination before.
  for (StateSide saveSide : {StateSide::kController, StateSide::kComponent}) {
    const auto saved = source->GetState(saveSide);
    EXPECT_EQ(saved, StateOf(kChanged, 1));
    for (StateSide loadSide : {StateSide::kController, StateSide::kComponent}) {
      auto target = NewPlugin();
      ASSERT_TRUE(target);
      EXPECT_EQ(target->SetState(loadSide, saved), kResultOk);
      ExpectValues(*target, kChanged, true);
    }
  }
}

TEST_F(StateTest, ProjectLoadsWithBothStatesOrTheControllerStateAlone) {
  auto target = NewPlugin();
  ASSERT_TRUE(target);
  const auto saved = StateOf(kChanged, 1);
  EXPECT_EQ(target->LoadProject(saved, saved), kResultOk);
  ExpectValues(*target, kChanged, true);
  // Older projects carry an empty component state.
  auto older = NewPlugin();
  ASSERT_TRUE(older);
  // With nothing from the component side, the values and the bypass flag must all come from the
  // controller state.
  EXPECT_EQ(older->LoadProject({}, saved), kResultOk);
  ExpectValues(*older, kChanged, true);
  // The restored values drive the processing.
  EXPECT_EQ(older->Setup(44100.0, 64, 64), kResultOk);
}

TEST_F(StateTest, ShortAndFailingStreamsKeepWhatTheyCouldNotDeliver) {
  const auto full = StateOf(kChanged, 0);
  {
    SCOPED_TRACE("16 bytes");
    auto plugin = NewPlugin();
    ASSERT_TRUE(plugin);
    // 16 bytes are exactly two doubles: 55.5 and 3.25 arrive, the other three values keep their
    // defaults, and the load still reports the missing rest.
    EXPECT_EQ(plugin->SetState(StateSide::kController, std::vector<uint8_t>(full.begin(), full.begin() + 16)),
              kResultFalse);
    ExpectValues(*plugin, {kChanged[0], kChanged[1], kDefaults[2], kDefaults[3], kDefaults[4]}, false);
  }
  {
    SCOPED_TRACE("20 bytes: a value cut in half keeps the current one");
    auto plugin = NewPlugin();
    ASSERT_TRUE(plugin);
    // Bytes 16 to 19 are only half of the third double, so -42 must not arrive and 0 stays.
    plugin->SetState(StateSide::kController, std::vector<uint8_t>(full.begin(), full.begin() + 20));
    ExpectValues(*plugin, {kChanged[0], kChanged[1], kDefaults[2], kDefaults[3], kDefaults[4]}, false);
  }
  {
    SCOPED_TRACE("bypass word read fails");
    auto plugin = NewPlugin();
    ASSERT_TRUE(plugin);
    // The stream below carries bypass 0, so bypass is switched on first: still on afterwards, it
    // shows that the failed read left it alone.
    ASSERT_EQ(plugin->SetState(StateSide::kController, StateOf(kDefaults, 1)), kResultOk);
    Host::MemoryStream stream(full);
    // The five doubles fill bytes 0 to 39, so all of them are read before the failure.
    stream.FailReadsAt(40);
    EXPECT_EQ(plugin->SetState(StateSide::kController, stream), kResultFalse);
    ExpectValues(*plugin, kChanged, true);
  }
  {
    SCOPED_TRACE("read fails inside the values");
    auto plugin = NewPlugin();
    ASSERT_TRUE(plugin);
    Host::MemoryStream stream(full);
    // Three doubles fit before offset 24; the fourth and fifth keep their defaults.
    stream.FailReadsAt(24);
    EXPECT_EQ(plugin->SetState(StateSide::kComponent, stream), kResultFalse);
    ExpectValues(*plugin, {kChanged[0], kChanged[1], kChanged[2], kDefaults[3], kDefaults[4]}, false);
  }
}

TEST_F(StateTest, AnyByteStreamLeavesTheValuesValid) {
  auto plugin = ReadyPlugin(44100.0, 64, 64);
  ASSERT_TRUE(plugin);
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  {
    SCOPED_TRACE("empty");
    EXPECT_EQ(plugin->SetState(StateSide::kController, {}), kResultFalse);
    ExpectValues(*plugin, kDefaults, false);
  }
  {
    SCOPED_TRACE("NaN and infinities");
    // Infinities and huge numbers end at the limit on their side: inf gives 100, -inf gives -60,
    // 1e300 gives 0. The two NaNs leave 10 and 2, which are the defaults and also the values held
    // before. Bad numbers do not fail the load.
    EXPECT_EQ(plugin->SetState(StateSide::kController, StateOf({nan, inf, -inf, nan, 1e300}, 1)), kResultOk);
    ExpectValues(*plugin, {10.0, 100.0, -60.0, 2.0, 0.0}, true);
  }
  {
    SCOPED_TRACE("longer than a state");
    auto bytes = StateOf(kChanged, 0);
    // Adds 456 bytes behind the 44 of the state; they must neither change a value nor turn the
    // result into a failure.
    bytes.resize(500, 0xAB);
    EXPECT_EQ(plugin->SetState(StateSide::kController, bytes), kResultOk);
    ExpectValues(*plugin, kChanged, false);
  }
  {
    SCOPED_TRACE("random bytes");
    // The fixed seed makes a failing round repeat exactly.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
      // Lengths run from 0 to 59, so streams shorter and longer than the 44 bytes both occur.
      std::vector<uint8_t> bytes(static_cast<size_t>(rng() % 60));
      for (auto& b : bytes) b = static_cast<uint8_t>(rng());
      plugin->SetState(round % 2 ? StateSide::kComponent : StateSide::kController, bytes);
      for (ParamID id = 0; id < 5; ++id) {
        const double n = plugin->Normalized(id);
        // A NaN fails this too, since both comparisons are false for it.
        ASSERT_TRUE(n >= 0.0 && n <= 1.0) << n;
      }
      std::vector<std::vector<double>> out(1);
      ASSERT_EQ(plugin->Process({std::vector<double>(64, 0.3)}, out, 64), kResultOk);
      for (double v : out[0]) ASSERT_TRUE(std::isfinite(v));
    }
  }
  EXPECT_EQ(plugin->Component()->setState(nullptr), kInvalidArgument);
  EXPECT_EQ(plugin->Controller()->getState(nullptr), kInvalidArgument);
}

// After any successful load the host is told to read every value again, and
// the values it then reads are the loaded ones; a failed load says nothing.
TEST_F(StateTest, EveryLoadPathAnnouncesChangedValues) {
  using Host::HandlerCall;
  const HandlerCall restart{HandlerCall::kRestartComponent, 0, 0.0, kParamValuesChanged};
  const auto saved = StateOf(kChanged, 1);
  // One way to load a state. The lambdas capture nothing, so they convert to this plain function
  // pointer and get the plug-in and the bytes as arguments.
  struct Path {
    const char* name;
    tresult (*load)(Host::Plugin&, const std::vector<uint8_t>&);
  } paths[] = {
      {"component setState",
       [](Host::Plugin& p, const std::vector<uint8_t>& b) { return p.SetState(StateSide::kComponent, b); }},
      {"controller setState",
       [](Host::Plugin& p, const std::vector<uint8_t>& b) { return p.SetState(StateSide::kController, b); }},
      {"setComponentState",
       [](Host::Plugin& p, const std::vector<uint8_t>& b) {
         Host::MemoryStream stream(b);
         return p.Controller()->setComponentState(&stream);
       }},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    auto plugin = NewPlugin();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(path.load(*plugin, saved), kResultOk);
    // Compares the whole list, so a second announcement or any other call to the handler fails as
    // well.
    EXPECT_EQ(plugin->Handler().Calls(), std::vector<HandlerCall>{restart});
    ExpectValues(*plugin, kChanged, true);
    // Without this the announcement of the good load would still be listed when the failed one is
    // checked.
    plugin->Handler().ClearCalls();
    EXPECT_EQ(path.load(*plugin, {}), kResultFalse);
    EXPECT_TRUE(plugin->Handler().Calls().empty());
  }
  // A .vstpreset load: component state, setComponentState, controller state.
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->LoadProject(saved, saved), kResultOk);
  // Each of the three steps is a successful load of its own and announces itself.
  EXPECT_EQ(plugin->Handler().Calls(), (std::vector<HandlerCall>{restart, restart, restart}));
  ExpectValues(*plugin, kChanged, true);
}
