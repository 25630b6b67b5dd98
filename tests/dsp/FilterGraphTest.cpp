// Wiring, sampling rates and the pull order of the filter graph.
#include "dsp/BaseFilter.h"
#include "tests/dsp/TestFilters.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using OruTest::Probe;
using OruTest::RampSource;
using OruTest::SetRates;

namespace {

// Runs f and hands back the text of the std::runtime_error it throws, so a check can compare whole
// messages. A call that throws nothing yields a marker unlike the expected texts; an exception of
// another type is not caught here and fails the test.
template <typename F>
std::string RuntimeErrorText(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no exception>";
}

const char* const rateText =
    "Input sample rate from this filter must be equal to the output sample rate of the connected filter";
const char* const zeroRateText =
    "Output sampling rate is 0, must be non 0 to compute the needed size for filters processing";

}  // namespace

TEST(FilterGraph, LinkingRefusesMissingPortsAndKeepsTheOldLink) {
  RampSource a(2), b(1);
  Probe f(2, 1);
  // Links output 1 rather than 0, so that the checks below would notice a refused call that
  // changed nothing but the port number.
  f.SetInputPort(0, &a, 1);

  struct Case {
    int32_t inputPort;
    int32_t outputPort;
    const char* text;
  };
  const Case cases[] = {
      {0, -1, "Output port does not exist for this filter"},
      {0, 1, "Output port does not exist for this filter"},  // b has one output
      {2, 0, "Input port doesn't exist for this filter"},
      {-1, 0, "Input port doesn't exist for this filter"},
      {2, 5, "Output port does not exist for this filter"},  // output port is checked first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputPort) + "/" + std::to_string(c.outputPort));
    EXPECT_EQ(RuntimeErrorText([&] { f.SetInputPort(c.inputPort, &b, c.outputPort); }), c.text);
    // After a refusal port 0 must still lead to output 1 of a, and port 1 must still be unlinked,
    // which reads as a null upstream and output port -1.
    EXPECT_EQ(f.GetInputLink(0).upstream, &a);
    EXPECT_EQ(f.GetInputLink(0).outputPort, 1);
    EXPECT_EQ(f.GetInputLink(1).upstream, nullptr);
    EXPECT_EQ(f.GetInputLink(1).outputPort, -1);
  }
  EXPECT_EQ(RuntimeErrorText([&] { f.SetInputPort(0, nullptr, 0); }),
            "Output port does not exist for this filter");
}

TEST(FilterGraph, RateMismatchThrowsButTheLinkIsRecorded) {
  RampSource u;
  Probe f(1, 1);
  u.SetOutputSamplingRate(44100);
  // f has not been given a rate yet, so 44100 cannot match it. The link must survive the throw,
  // unlike in the port checks, where the old link stays.
  EXPECT_EQ(RuntimeErrorText([&] { f.SetInputPort(0, &u, 0); }), rateText);
  EXPECT_EQ(f.GetInputLink(0).upstream, &u);
  EXPECT_EQ(f.GetInputLink(0).outputPort, 0);

  f.SetInputSamplingRate(44100);
  EXPECT_NO_THROW(f.SetInputPort(0, &u, 0));
}

TEST(FilterGraph, InputRateSetsOutputRateOnlyWhileItIsZero) {
  Probe fresh(1, 1), set(1, 1);
  fresh.SetInputSamplingRate(44100);
  EXPECT_EQ(fresh.GetInputSamplingRate(), 44100);
  EXPECT_EQ(fresh.GetOutputSamplingRate(), 44100);

  set.SetOutputSamplingRate(48000);
  // With an output rate already set the input rate changes alone, which is what lets a filter sit
  // between two rates.
  set.SetInputSamplingRate(44100);
  EXPECT_EQ(set.GetInputSamplingRate(), 44100);
  EXPECT_EQ(set.GetOutputSamplingRate(), 48000);
}

TEST(FilterGraph, SharedUpstreamComputesOncePerPull) {
  // s feeds both inputs of f directly, and two branches that meet in g.
  RampSource s;
  Probe f(2, 1), left(1, 1), right(1, 1), g(2, 1);
  f.SetInputPort(0, &s, 0);
  f.SetInputPort(1, &s, 0);
  left.SetInputPort(0, &s, 0);
  right.SetInputPort(0, &s, 0);
  g.SetInputPort(0, &left, 0);
  g.SetInputPort(1, &right, 0);
  // The links are made before a rate is set, so the comparison in SetInputPort has no mismatch to
  // refuse; the common rate follows afterwards.
  SetRates(48000, s, f, left, right, g);

  // Both inputs of f lead to s, yet one pull must run s once: a second run would give the two
  // ports different stretches of the ramp.
  f.Process(16);
  EXPECT_EQ(s.computeCount, 1);
  f.Process(16);
  EXPECT_EQ(s.computeCount, 2);
  EXPECT_EQ(f.computeCount, 2);
  // Each pull consumed a fresh block.
  EXPECT_DOUBLE_EQ(f.GetOutputBlock(0)[0], 16.0);

  g.Process(8);
  EXPECT_EQ(s.computeCount, 3);
  EXPECT_EQ(left.computeCount, 1);
  EXPECT_EQ(right.computeCount, 1);
  EXPECT_EQ(g.computeCount, 1);
  // The two pulls of 16 left the ramp at 32, so the last of these 8 samples is 39. Had s run once
  // per branch, the count and the ramp would be further on.
  EXPECT_DOUBLE_EQ(g.GetOutputBlock(0)[7], 32.0 + 7.0);
}

TEST(FilterGraph, InputBlockSizeFollowsTheRateRatio) {
  struct Case {
    int32_t inRate;
    int32_t outRate;
    int64_t size;
    int64_t expected;
  };
  // The input size is size * inRate / outRate, cut to a whole number: 512 * 48000 / 96000 = 256.
  // An input rate of 0 gives an empty block, not an error.
  const Case cases[] = {
      {48000, 96000, 512, 256}, {96000, 48000, 512, 1024},
      {0, 48000, 512, 0},       {44100, 48000, 100, 91},  // 91.875 truncated
      {48000, 48000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inRate) + "->" + std::to_string(c.outRate));
    RampSource s;
    Probe f(1, 1);
    f.SetInputPort(0, &s, 0);
    // The source keeps a real rate even when f's input rate is 0, because a source whose own
    // output rate is 0 would throw when the pull reached it.
    s.SetOutputSamplingRate(c.inRate == 0 ? 48000 : c.inRate);
    f.SetInputSamplingRate(c.inRate);
    f.SetOutputSamplingRate(c.outRate);
    f.Process(c.size);
    ASSERT_EQ(s.sizes.size(), 1u);
    EXPECT_EQ(s.sizes[0], c.expected);
    EXPECT_EQ(f.computeCount, 1);
  }
}

TEST(FilterGraph, UnlinkedPortThrowsAfterLowerPortsComputed) {
  RampSource s;
  Probe f(2, 1);
  f.SetInputPort(0, &s, 0);
  SetRates(48000, s, f);
  // Ports are pulled from 0 upwards, so the source on port 0 has already run when port 1 turns out
  // to be unlinked, while f itself has not computed.
  EXPECT_EQ(RuntimeErrorText([&] { f.Process(4); }), "Input port 1 is not connected");
  EXPECT_EQ(s.computeCount, 1);
  EXPECT_EQ(f.computeCount, 0);

  // The next pull marks everything again: the source computes a fresh block.
  RampSource t;
  t.SetOutputSamplingRate(48000);
  f.SetInputPort(1, &t, 0);
  f.Process(4);
  EXPECT_EQ(s.computeCount, 2);
  EXPECT_EQ(f.computeCount, 1);
}

TEST(FilterGraph, ZeroOutputRateThrowsBeforePullingUpstream) {
  RampSource s;
  Probe sink(1, 0);
  s.SetOutputSamplingRate(48000);
  sink.SetInputSamplingRate(48000);
  sink.SetInputPort(0, &s, 0);
  // Setting the input rate filled in the output rate while that was 0, so it has to be put back to
  // 0 here.
  sink.SetOutputSamplingRate(0);
  EXPECT_EQ(RuntimeErrorText([&] { sink.Process(4); }), zeroRateText);
  EXPECT_EQ(s.computeCount, 0);

  // An upstream filter with rate 0 throws when the pull reaches it.
  RampSource z;
  Probe f(1, 1);
  f.SetInputPort(0, &z, 0);
  f.SetOutputSamplingRate(48000);
  EXPECT_EQ(RuntimeErrorText([&] { f.Process(4); }), zeroRateText);
  EXPECT_EQ(f.computeCount, 0);
}

TEST(FilterGraph, NegativeBlockSizeIsAnEmptyBlock) {
  RampSource s;
  Probe f(1, 1, 0, 1);
  f.SetInputPort(0, &s, 0);
  SetRates(48000, s, f);
  f.Process(4);
  f.Process(-3);
  ASSERT_EQ(s.sizes.size(), 2u);
  EXPECT_EQ(s.sizes[1], 0);
  f.Process(4);
  // The history after the empty block is still the last real sample.
  EXPECT_EQ(f.seenOutputHistory, std::vector<double>{3.0});
}

TEST(FilterGraph, PortCountChangesKeepLowerLinks) {
  RampSource s;
  Probe f(2, 1);
  f.SetInputPort(0, &s, 0);
  f.SetInputPortCount(3);
  EXPECT_EQ(f.GetInputPortCount(), 3);
  EXPECT_EQ(f.GetInputLink(0).upstream, &s);
  EXPECT_EQ(f.GetInputLink(2).upstream, nullptr);
  // Shrinking to one port keeps the link on port 0 and makes port 1 invalid, so linking it is
  // refused again.
  f.SetInputPortCount(1);
  EXPECT_EQ(f.GetInputLink(0).upstream, &s);
  EXPECT_EQ(RuntimeErrorText([&] { f.SetInputPort(1, &s, 0); }), "Input port doesn't exist for this filter");
  f.SetOutputPortCount(2);
  EXPECT_EQ(f.GetOutputPortCount(), 2);
}
