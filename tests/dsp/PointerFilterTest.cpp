// The graph ends that read and write caller arrays, planar and interleaved.
#include "dsp/InPointerFilter.h"
#include "dsp/OutPointerFilter.h"
#include "tests/dsp/TestFilters.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using OruTest::SetRates;

namespace {

// source -> sink, both with the same layout.
struct Pipe {
  Oru::InPointerFilter in;
  Oru::OutPointerFilter out;
  // The two numbers change meaning with the layout: planar takes channels then samples per
  // channel, interleaved takes frames then channels. So (2, 4, false) and (4, 2, true) describe
  // the same amount of data.
  Pipe(const double* src, double* dst, int32_t first, int64_t second, bool interleaved)
      : in(src, first, second, interleaved), out(dst, first, second, interleaved) {
    // The sink's port count follows from its constructor arguments, so wiring has to come after
    // both filters are built.
    for (int32_t c = 0; c < out.GetInputPortCount(); ++c) out.SetInputPort(c, &in, c);
    SetRates(48000, in, out);
  }
};

// Returns a copy, so it stays valid when a later Process call overwrites the port's block. The
// size must not exceed the block last processed.
std::vector<double> Block(const Oru::InPointerFilter& f, int32_t port, int64_t size) {
  return std::vector<double>(f.GetOutputBlock(port), f.GetOutputBlock(port) + size);
}

}  // namespace

TEST(PointerFilters, NoArrayGivesZerosAndWritesNothing) {
  Pipe p(nullptr, nullptr, 1, 0, false);
  // Only the sink is ever driven; it pulls the source, which is why the source's position moves
  // too.
  p.out.Process(16);
  EXPECT_EQ(Block(p.in, 0, 16), std::vector<double>(16, 0.0));
  EXPECT_EQ(p.in.GetPosition(), 16);

  // A missing array with a length set is treated as empty, not read.
  p.in.SetPointer(nullptr, 64);
  p.out.SetPointer(nullptr, 64);
  p.out.Process(16);
  EXPECT_EQ(Block(p.in, 0, 16), std::vector<double>(16, 0.0));
}

TEST(PointerFilters, PlanarShortArrayIsPaddedWithZerosAndSinkStopsAtItsEnd) {
  // The ramp starts at 1.0 so that no real sample can be mistaken for zero padding.
  std::vector<double> src(2 * 300);
  std::iota(src.begin(), src.end(), 1.0);
  // Eight extra values of -7.0 sit past the end handed to the sink; any write beyond sample 300 of
  // channel 1 would change them.
  std::vector<double> dst(2 * 300 + 8, -7.0);
  Pipe p(src.data(), dst.data(), 2, 300, false);

  p.out.Process(512);
  for (int32_t c = 0; c < 2; ++c) {
    const std::vector<double> b = Block(p.in, c, 512);
    // Planar channels lie back to back: sample 0 of channel 1 is src[300], which holds 301.
    // Samples 300 to 511 must be padding.
    for (int64_t k = 0; k < 512; ++k) ASSERT_EQ(b[k], k < 300 ? src[c * 300 + k] : 0.0) << c << "/" << k;
  }
  // The position counts samples processed, not samples available, so it reads 512 although the
  // array ends at 300.
  EXPECT_EQ(p.in.GetPosition(), 512);
  EXPECT_EQ(p.out.GetPosition(), 512);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
  EXPECT_EQ(std::vector<double>(dst.end() - 8, dst.end()), std::vector<double>(8, -7.0));

  // These blocks lie wholly past the end. The source gives only zeros, and the sink must not write
  // them over what it stored earlier.
  for (int64_t expected : {1024, 1536}) {
    p.out.Process(512);
    EXPECT_EQ(Block(p.in, 0, 512), std::vector<double>(512, 0.0));
    EXPECT_EQ(Block(p.in, 1, 512), std::vector<double>(512, 0.0));
    EXPECT_EQ(p.in.GetPosition(), expected);
  }
  EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
}

TEST(PointerFilters, SetPointerRestartsAndBlocksWalkThroughTheArray) {
  std::vector<double> src(128), dst(128, 0.0);
  std::iota(src.begin(), src.end(), 0.0);
  Pipe p(nullptr, nullptr, 1, 0, false);
  p.in.SetPointer(src.data(), 128);
  p.out.SetPointer(dst.data(), 128);
  p.out.Process(64);
  EXPECT_DOUBLE_EQ(p.in.GetOutputBlock(0)[0], 0.0);
  p.out.Process(64);
  EXPECT_DOUBLE_EQ(p.in.GetOutputBlock(0)[0], 64.0);
  EXPECT_DOUBLE_EQ(p.in.GetOutputBlock(0)[63], 127.0);
  EXPECT_EQ(dst, src);

  // The source stood at 128; the new array puts it back to 0, so four samples later it is at 4.
  p.in.SetPointer(src.data() + 10, 5);
  p.out.Process(4);
  EXPECT_EQ(p.in.GetPosition(), 4);
  EXPECT_EQ(Block(p.in, 0, 4), (std::vector<double>{10, 11, 12, 13}));
}

TEST(PointerFilters, InterleavedAndPlanarLayoutsCarryTheSameChannels) {
  const std::vector<double> interleaved{0, 100, 1, 101, 2, 102, 3, 103};  // L0 R0 L1 R1 ...
  const std::vector<double> planar{0, 1, 2, 3, 100, 101, 102, 103};
  std::vector<double> outInterleaved(8, -1.0), outPlanar(8, -1.0);

  Pipe i(interleaved.data(), outInterleaved.data(), 4, 2, true);  // 4 frames, 2 channels
  Pipe p(planar.data(), outPlanar.data(), 2, 4, false);           // 2 channels of 4
  ASSERT_EQ(i.in.GetOutputPortCount(), 2);
  ASSERT_EQ(i.out.GetInputPortCount(), 2);
  i.out.Process(6);
  p.out.Process(6);
  EXPECT_EQ(Block(i.in, 0, 6), (std::vector<double>{0, 1, 2, 3, 0, 0}));
  EXPECT_EQ(Block(i.in, 1, 6), (std::vector<double>{100, 101, 102, 103, 0, 0}));
  EXPECT_EQ(Block(p.in, 0, 6), Block(i.in, 0, 6));
  EXPECT_EQ(Block(p.in, 1, 6), Block(i.in, 1, 6));
  EXPECT_EQ(outInterleaved, interleaved);
  EXPECT_EQ(outPlanar, planar);

  // Second block starts at frame 2 of a new array of 3 frames.
  std::vector<double> dst(6, -1.0);
  // Two doubles are one frame here, so the new array begins with 1, 101. Processing 2 of its 3
  // frames fills four doubles, and the last frame of dst keeps -1.
  i.in.SetPointer(interleaved.data() + 2, 3);
  i.out.SetPointer(dst.data(), 3);
  i.out.Process(2);
  EXPECT_EQ(dst, (std::vector<double>{1, 101, 2, 102, -1, -1}));
}
