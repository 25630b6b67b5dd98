// The LV2 module against the VST3 module of the same build: equal output,
// sample for sample, for every setting, block plan and buffer arrangement.
#include "tests/lv2/Lv2Support.h"

namespace {

using namespace OruLv2Test;

struct NamedSetting {
  const char* name;
  Setting values;
};

// The factory default and two settings far from it: a hard gate and a gentle
// expander with a wide knee.
const NamedSetting kSettings[] = {
    {"defaults", {10.0f, 10.0f, 0.0f, 2.0f, -2.0f}},
    {"gate", {1.0f, 60.0f, -42.0f, 12.0f, -1.0f}},
    {"gentle", {35.5f, 80.0f, -30.0f, 3.0f, -3.5f}},
};

struct Plan {
  int block;          // frames per run() / process()
  int32_t announced;  // bufsz:maxBlockLength given to the LV2 instance, 0 for none
  bool inPlace;
};

// Blocks of 1, 37 and 512 within the announced maximum, then longer than the
// announced maximum and longer than the default for a host that announces none.
const Plan kPlans[] = {{1, 512, false},    {37, 512, true},   {512, 512, false}, {512, 512, true},
                       {1000, 256, false}, {1000, 256, true}, {5000, 0, true}};

class Lv2RenderTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Lv2RenderTest, EqualsTheVst3Render) {
  const NamedSetting& s = kSettings[std::get<0>(GetParam())];
  const Plan& plan = kPlans[std::get<1>(GetParam())];
  const std::vector<float> x = TestSignal(12000);

  Vst3Side vst3(std::max(plan.block, 512));
  ASSERT_TRUE(vst3.plugin);
  ASSERT_EQ(vst3.plugin->SetState(Host::StateSide::kComponent, Vst3State(s.values, false)), Vst3::kResultOk);
  const std::vector<float> want = vst3.Render(x, plan.block);

  auto lv2 = LoadLv2(plan.announced);
  ASSERT_TRUE(lv2);
  Apply(*lv2, s.values);
  lv2->Activate();
  ExpectSameSamples(RenderLv2(*lv2, x, plan.block, plan.inPlace), want);
  // Not a trivial pass: the setting changes the signal.
  if (std::string(s.name) != "defaults") {
    EXPECT_NE(want, x);
  }
}

INSTANTIATE_TEST_SUITE_P(SettingsAndPlans, Lv2RenderTest,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 7)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& p) {
                           const Plan& plan = kPlans[std::get<1>(p.param)];
                           return std::string(kSettings[std::get<0>(p.param)].name) + "_block" +
                                  std::to_string(plan.block) + "_max" + std::to_string(plan.announced) +
                                  (plan.inPlace ? "_inplace" : "");
                         });

// Bypass switched on halfway through: the enabled port against the VST3 bypass.
TEST(Lv2Bypass, EnabledPortEqualsTheVst3Bypass) {
  const std::vector<float> x = TestSignal(12000);
  const Setting gate = kSettings[1].values;
  for (bool inPlace : {false, true}) {
    Vst3Side vst3(512);
    ASSERT_TRUE(vst3.plugin);
    ASSERT_EQ(vst3.plugin->SetState(Host::StateSide::kComponent, Vst3State(gate, false)), Vst3::kResultOk);
    const std::vector<float> want = vst3.Render(x, 500, 6000);
    auto lv2 = LoadLv2(512);
    ASSERT_TRUE(lv2);
    Apply(*lv2, gate);
    lv2->Activate();
    const std::vector<float> got = RenderLv2(*lv2, x, 500, inPlace, 6000);
    ExpectSameSamples(got, want);
    // The bypassed half is the input itself; the processed half is not.
    EXPECT_TRUE(std::equal(got.begin() + 6000, got.end(), x.begin() + 6000));
    EXPECT_FALSE(std::equal(got.begin(), got.begin() + 6000, x.begin()));
  }
}

// A control change between blocks takes effect from the next block, as a
// parameter point at a block start does in VST3.
TEST(Lv2Controls, ChangeBetweenBlocksEqualsTheVst3Change) {
  const std::vector<float> x = TestSignal(8000);
  const Setting a = kSettings[1].values, b = kSettings[2].values;
  Vst3Side vst3(400);
  ASSERT_TRUE(vst3.plugin);
  ASSERT_EQ(vst3.plugin->SetState(Host::StateSide::kComponent, Vst3State(a, false)), Vst3::kResultOk);
  std::vector<float> want = vst3.Render(std::vector<float>(x.begin(), x.begin() + 4000), 400);
  ASSERT_EQ(vst3.plugin->SetState(Host::StateSide::kComponent, Vst3State(b, false)), Vst3::kResultOk);
  const std::vector<float> rest = vst3.Render(std::vector<float>(x.begin() + 4000, x.end()), 400);
  want.insert(want.end(), rest.begin(), rest.end());

  auto lv2 = LoadLv2(400);
  ASSERT_TRUE(lv2);
  Apply(*lv2, a);
  lv2->Activate();
  std::vector<float> got = RenderLv2(*lv2, std::vector<float>(x.begin(), x.begin() + 4000), 400, false);
  Apply(*lv2, b);
  const std::vector<float> rest2 = RenderLv2(*lv2, std::vector<float>(x.begin() + 4000, x.end()), 400, false);
  got.insert(got.end(), rest2.begin(), rest2.end());
  ExpectSameSamples(got, want);
}

}  // namespace
