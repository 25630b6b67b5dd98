// Per-port storage: history carry, growth, in-place sharing and sample-type conversion.
#include "dsp/TypedBaseFilter.h"
#include "tests/dsp/TestFilters.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using OruTest::Probe;
using OruTest::RampSource;
using OruTest::SetRates;
using OruTest::TypedSource;

namespace {

// Ramp source -> probe with one output history sample.
struct HistoryChain {
  // Declared before the probe that is wired to it, so it is destroyed after it.
  RampSource source;
  Probe probe{1, 1, 0, 1};
  HistoryChain() {
    probe.SetInputPort(0, &source, 0);
    SetRates(48000, source, probe);
  }
  // Start of the allocation, not sample 0, which lies one history sample later. Tests compare this
  // address to see whether the storage was replaced.
  const double* Storage() const { return probe.outputStore[0].get(); }
};

}  // namespace

TEST(SampleBuffers, OutputHistoryIsCarriedAndStorageGrowsOnlyForLongerBlocks) {
  HistoryChain g;
  g.probe.Process(512);
  // Capacity leaves out the history: the storage has room for 513 values, but 512 is reported.
  EXPECT_EQ(g.probe.GetOutputCapacity(0), 512);
  EXPECT_EQ(g.probe.outputBlock[0], g.Storage() + 1);
  EXPECT_EQ(g.probe.seenOutputHistory, std::vector<double>{0.0});
  const double* first = g.Storage();

  g.probe.Process(512);
  EXPECT_EQ(g.Storage(), first);
  EXPECT_EQ(g.probe.seenOutputHistory, std::vector<double>{511.0});

  // This second owner keeps the old storage alive, so the new allocation cannot land on the same
  // address and make the check below fail by chance. It also lets use_count show that the filter
  // released its share.
  boost::shared_array<double> old = g.probe.outputStore[0];
  g.probe.Process(1024);
  EXPECT_NE(g.Storage(), first);
  EXPECT_EQ(g.probe.GetOutputCapacity(0), 1024);
  EXPECT_EQ(g.probe.seenOutputHistory, std::vector<double>{1023.0});  // sample 511 of block 2
  EXPECT_EQ(old.use_count(), 1);                                      // the filter let go of it
  const double* grown = g.Storage();

  // A block shorter than the capacity must leave its history where it really ended. These 100
  // samples are 2048 to 2147, so the next block has to see 2147, not whatever lies at the end of
  // the storage.
  g.probe.Process(100);
  EXPECT_EQ(g.probe.seenOutputHistory, std::vector<double>{2047.0});
  g.probe.Process(512);
  EXPECT_EQ(g.probe.seenOutputHistory, std::vector<double>{2147.0});  // sample 99 of the short block
  EXPECT_EQ(g.Storage(), grown);
  EXPECT_EQ(g.probe.GetOutputCapacity(0), 1024);
}

TEST(SampleBuffers, FirstEmptyBlockAllocatesOnlyTheHistory) {
  HistoryChain g;
  g.probe.Process(0);
  ASSERT_NE(g.Storage(), nullptr);
  EXPECT_EQ(g.probe.GetOutputCapacity(0), 0);
  EXPECT_EQ(g.probe.seenOutputHistory, std::vector<double>{0.0});
  // No sample has been produced yet, so the history is still the initial zero when the storage
  // grows from 0 to 3.
  g.probe.Process(3);
  EXPECT_EQ(g.probe.seenOutputHistory, std::vector<double>{0.0});
  EXPECT_EQ(g.probe.GetOutputCapacity(0), 3);
}

TEST(SampleBuffers, MatchingDoubleInputsReadUpstreamStorageInPlace) {
  RampSource s;
  // mid keeps one sample of output history and last asks for one of input history, so last can
  // read mid's storage directly.
  Probe mid(1, 1, 0, 1), last(1, 1, 1, 0);
  mid.SetInputPort(0, &s, 0);
  last.SetInputPort(0, &mid, 0);
  SetRates(48000, s, mid, last);
  last.Process(8);
  EXPECT_EQ(mid.inputBlock[0], s.outputBlock[0]);
  EXPECT_EQ(last.inputBlock[0], mid.outputBlock[0]);
  EXPECT_FALSE(mid.inputStore[0]);
  EXPECT_FALSE(last.inputStore[0]);
  last.Process(8);
  EXPECT_EQ(last.seenInputHistory, std::vector<double>{7.0});  // read through mid's history
}

TEST(SampleBuffers, LongerInputHistoryGetsOwnStorageAndCarriesIt) {
  RampSource s;
  // deep wants two samples of history but mid keeps only one, so sharing is impossible and the
  // input has to be copied.
  Probe mid(1, 1, 0, 1), deep(1, 1, 2, 0);
  mid.SetInputPort(0, &s, 0);
  deep.SetInputPort(0, &mid, 0);
  SetRates(48000, s, mid, deep);

  deep.Process(4);  // 0 1 2 3
  ASSERT_TRUE(deep.inputStore[0]);
  EXPECT_NE(deep.inputBlock[0], mid.outputBlock[0]);
  EXPECT_EQ(deep.inputBlock[0], deep.inputStore[0].get() + 2);
  EXPECT_EQ(deep.GetInputCapacity(0), 4);
  EXPECT_EQ(deep.seenInputHistory, (std::vector<double>{0.0, 0.0}));
  EXPECT_DOUBLE_EQ(deep.GetOutputBlock(0)[3], 3.0);

  // One sample is shorter than the history of two, so the next history must join the old 3 with
  // the new 4.
  deep.Process(1);  // 4
  EXPECT_EQ(deep.seenInputHistory, (std::vector<double>{2.0, 3.0}));
  deep.Process(4);  // 5 6 7 8: history reaches back into the previous history
  EXPECT_EQ(deep.seenInputHistory, (std::vector<double>{3.0, 4.0}));
  // This block is 9 to 14; the growth from 4 to 6 must not lose 7 and 8.
  deep.Process(6);  // grows, still carrying
  EXPECT_EQ(deep.seenInputHistory, (std::vector<double>{7.0, 8.0}));
  EXPECT_EQ(deep.GetInputCapacity(0), 6);
  EXPECT_DOUBLE_EQ(deep.GetOutputBlock(0)[5], 14.0);
}

TEST(SampleBuffers, OtherSampleTypesAreConverted) {
  // Runs a source of any sample type through a fresh probe and returns the result as doubles. The
  // count should match the source's value list, which otherwise repeats.
  auto pull = [](Oru::BaseFilter& source, int64_t count) {
    Probe p(1, 1);
    p.SetInputPort(0, &source, 0);
    SetRates(48000, source, p);
    p.Process(count);
    EXPECT_TRUE(p.inputStore[0]);  // converted into storage of its own
    return std::vector<double>(p.GetOutputBlock(0), p.GetOutputBlock(0) + count);
  };

  // Full scale is 32768, so 16384 gives 0.5 and 1 gives 1/32768, which a double holds exactly.
  TypedSource<int16_t> s16({16384, -32768, 1});
  EXPECT_EQ(s16.SampleTypeCode(), 0);
  EXPECT_EQ(pull(s16, 3), (std::vector<double>{0.5, -1.0, 3.0517578125e-05}));

  TypedSource<int32_t> s32({1073741824, std::numeric_limits<int32_t>::min()});
  EXPECT_EQ(s32.SampleTypeCode(), 1);
  EXPECT_EQ(pull(s32, 2), (std::vector<double>{0.5, -1.0}));

  // Scaled by 2^63: 2^62 gives 0.5 and -2^61 gives -0.25. Powers of two keep the comparison exact.
  TypedSource<int64_t> s64({int64_t(1) << 62, std::numeric_limits<int64_t>::min(), -(int64_t(1) << 61)});
  EXPECT_EQ(s64.SampleTypeCode(), 2);
  EXPECT_EQ(pull(s64, 3), (std::vector<double>{0.5, -1.0, -0.25}));

  // Floats are only widened: -3.5 is neither scaled nor clipped to the -1 to 1 range.
  TypedSource<float> sf({0.25f, -3.5f});
  EXPECT_EQ(sf.SampleTypeCode(), 3);
  EXPECT_EQ(pull(sf, 2), (std::vector<double>{0.25, -3.5}));

  EXPECT_EQ(RampSource().SampleTypeCode(), 4);
}

TEST(SampleBuffers, PortCountChangeDropsStorage) {
  HistoryChain g;
  g.probe.Process(4);
  g.probe.Process(4);
  EXPECT_EQ(g.probe.seenOutputHistory, std::vector<double>{3.0});
  // The count is already 1, yet setting it again still drops the storage. The source runs on at 8,
  // but the carried 7 is gone and the history restarts at zero.
  g.probe.SetOutputPortCount(1);
  EXPECT_FALSE(g.probe.outputStore[0]);
  EXPECT_EQ(g.probe.GetOutputCapacity(0), 0);
  g.probe.Process(4);
  EXPECT_EQ(g.probe.seenOutputHistory, std::vector<double>{0.0});
}
