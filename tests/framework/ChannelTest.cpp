/*
 * Checks how the plug-in base routes channels: which array each channel pointer ends at, and what
 * bypass, a processed block and the latency delay write there. A test sizes the scratch, sets the
 * connections, attaches the host's arrays and then processes. The connections come before the
 * attach calls because attaching passes over disconnected channels. Output arrays are mostly
 * pre-filled with a value the code under test would not produce, so both a missing write and a
 * stray one show up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/DelayLine.h"
#include "tests/framework/TestPlugin.h"

namespace {

// Writes -10 * input so a test can tell the plug-in's block from pass-through.
void Negate10(double** in, double** out, int32_t frames) {
  // Handles channel 0 alone, so it suits the one-input set-ups here and would leave a second
  // output untouched.
  for (int32_t i = 0; i < frames; ++i) out[0][i] = -10.0 * in[0][i];
}

TEST(Channels, DisconnectedChannelsUseZeroedScratch) {
  TestPlugin plug(0, "1-1", 0);
  plug.SetBlock(4);
  plug.SetInputConnections(0, 1, false);
  plug.SetOutputConnections(0, 1, false);
  // The 5.0 fill is a marker: a single write through the disconnected output would change it.
  std::vector<double> hostIn = {1, 2, 3, 4}, hostOut(4, 5.0);
  double* ins[] = {hostIn.data()};
  double* outs[] = {hostOut.data()};
  plug.AttachInputs(0, 1, ins);
  plug.AttachOutputs(0, 1, outs);
  EXPECT_EQ(plug.InputSlot(0), plug.InputScratch(0).data());
  EXPECT_EQ(plug.OutputSlot(0), plug.OutputScratch(0).data());
  plug.PassThrough(4);
  EXPECT_EQ(hostOut, std::vector<double>(4, 5.0)) << "the host's array is never reached";
  EXPECT_EQ(plug.OutputScratch(0), std::vector<double>(4, 0.0));
}

TEST(Channels, AttachSkipsDisconnectedChannels) {
  TestPlugin plug(0, "3-3", 0);
  plug.SetBlock(2);
  plug.SetInputConnections(0, 3, true);
  plug.SetInputConnections(1, 1, false);
  plug.SetOutputConnections(0, 3, true);
  plug.SetOutputConnections(1, 1, false);
  double a[2], b[2];
  double* buffers[] = {a, b};
  // Connected channels alone use up entries of the array: channel 0 takes a, channel 1 is passed
  // over, channel 2 takes b. If channel 1 used one up, channel 2 would read past the two entries.
  plug.AttachInputs(0, 3, buffers);
  plug.AttachOutputs(0, 3, buffers);
  EXPECT_EQ(plug.InputSlot(0), a);
  EXPECT_EQ(plug.InputSlot(1), plug.InputScratch(1).data());
  EXPECT_EQ(plug.InputSlot(2), b);
  EXPECT_EQ(plug.OutputSlot(0), a);
  EXPECT_EQ(plug.OutputSlot(2), b);
  // A range past the channel count stops at the last channel.
  plug.SetInputConnections(2, 100, false);
  EXPECT_EQ(plug.InputSlot(2), plug.InputScratch(2).data());
}

TEST(Channels, PassThroughDoubleCopiesInputsAndZeroFillsOtherOutputsWithoutTheBlock) {
  TestPlugin plug(0, "1-2", 0);
  // Installed only to be noticed: if bypass ran the block, out0 would hold -1.0, 2.0, -3.0 instead
  // of the input.
  plug.processOverride = Negate10;
  plug.SetBlock(3);
  plug.SetInputConnections(0, 1, true);
  plug.SetOutputConnections(0, 2, true);
  std::vector<double> in = {0.1, -0.2, 0.3}, out0(3, 9.0), out1(3, 9.0);
  double* ins[] = {in.data()};
  double* outs[] = {out0.data(), out1.data()};
  plug.AttachInputs(0, 1, ins);
  plug.AttachOutputs(0, 2, outs);
  EXPECT_EQ(plug.InputSlot(0), in.data()) << "double precision hands the host's array over";
  plug.PassThrough(3);
  EXPECT_EQ(out0, in);
  EXPECT_EQ(out1, std::vector<double>(3, 0.0));
  EXPECT_EQ(plug.blocks, 0);
}

TEST(Channels, SinglePrecisionWidensExactlyAndRoundsBackToNearest) {
  TestPlugin plug(0, "1-1", 0);
  plug.processOverride = Negate10;
  plug.SetBlock(4);
  plug.SetInputConnections(0, 1, true);
  plug.SetOutputConnections(0, 1, true);
  // 16777217 is 2^24 + 1, which a float cannot hold, so the literal is already rounded to 16777216
  // before the test starts.
  std::vector<float> in = {0.1f, -0.3f, 1e-8f, 16777217.0f};
  std::vector<float> out(4, 9.f);
  float* ins[] = {in.data()};
  float* outs[] = {out.data()};

  plug.AttachInputsSingle(0, 1, ins, 4);
  plug.AttachOutputsSingle(0, 1, outs);
  // The widened samples are in the scratch before any block runs, so the copy from float to double
  // happens while attaching.
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(plug.InputScratch(0)[i], static_cast<double>(in[i]));
  plug.RunBlockSingle(4);
  EXPECT_EQ(plug.blocks, 1);
  // The expected value is computed in double and rounded to float once; multiplying in float could
  // round differently.
  for (size_t i = 0; i < in.size(); ++i)
    EXPECT_EQ(out[i], static_cast<float>(-10.0 * static_cast<double>(in[i]))) << i;

  plug.AttachInputsSingle(0, 1, ins, 4);
  plug.AttachOutputsSingle(0, 1, outs);
  // out still holds the block's result here, so matching the input shows that bypass rewrote every
  // sample. Float to double and back is lossless, hence the exact comparison.
  plug.PassThroughSingle(4);
  EXPECT_EQ(plug.blocks, 1) << "bypass does not run the plug-in's block";
  EXPECT_EQ(out, in);
}

TEST(Channels, FramesBeyondTheScratchAreCutNotOverrun) {
  TestPlugin plug(0, "1-1", 0);
  plug.SetBlock(4);
  plug.SetInputConnections(0, 1, true);
  plug.SetOutputConnections(0, 1, true);
  std::vector<float> in(64, 0.5f), out(64, 9.f);
  float* ins[] = {in.data()};
  float* outs[] = {out.data()};
  // The host offers 64 frames but the scratch holds 4, so widening must stop at 4 to stay inside
  // it.
  plug.AttachInputsSingle(0, 1, ins, 64);
  plug.AttachOutputsSingle(0, 1, outs);
  plug.PassThroughSingle(64);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], 0.5f);
  // Samples past the cut keep the 9.0 marker: they are neither processed nor zeroed.
  for (int i = 4; i < 64; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], 9.f) << i;
  EXPECT_EQ(plug.SafeFrameCount(64), 4);

  // No scratch at all (block size never announced): nothing runs.
  TestPlugin fresh(0, "1-1", 0);
  fresh.SetInputConnections(0, 1, false);
  fresh.SetOutputConnections(0, 1, false);
  // Both channels point at scratch of length 0, so the usable frame count is 0 and the two calls
  // below have nothing to do.
  EXPECT_EQ(fresh.SafeFrameCount(16), 0);
  fresh.PassThrough(16);
  fresh.RunBlockSingle(16);
  EXPECT_EQ(fresh.blocks, 0);

  // Host arrays everywhere in double precision: no cut.
  std::vector<double> din(64, 1.0), dout(64, 0.0);
  double* dins[] = {din.data()};
  double* douts[] = {dout.data()};
  plug.AttachInputs(0, 1, dins);
  plug.AttachOutputs(0, 1, douts);
  // The scratch still holds 4 frames, but with both pointers on host arrays it no longer limits
  // the count.
  EXPECT_EQ(plug.SafeFrameCount(64), 64);
  plug.PassThrough(64);
  EXPECT_EQ(dout, din);
}

TEST(Channels, ClearScratchZeroesEveryScratch) {
  TestPlugin plug(0, "1-1", 0);
  plug.SetBlock(3);
  // Planted so that the check cannot pass merely because the scratch started out as zeros.
  plug.OutputScratch(0)[1] = 4.0;
  plug.ClearScratch();
  EXPECT_EQ(plug.OutputScratch(0), std::vector<double>(3, 0.0));
}

TEST(Channels, BypassWithLatencyDelaysTheInput) {
  TestPlugin plug(0, "1-1", 0);
  // No block size is set: both sides use the host's double arrays, so no scratch takes part.
  plug.SetLatencyLine(3);
  plug.SetInputConnections(0, 1, true);
  plug.SetOutputConnections(0, 1, true);
  std::vector<double> signal = {1, 2, 3, 4, 5, 6, 7}, result;
  // Blocks of 2, in place, as some hosts deliver them.
  for (size_t start = 0; start < signal.size(); start += 2) {
    // Seven samples give blocks of 2, 2, 2 and 1; std::min keeps the last one from running past
    // the end.
    std::vector<double> block(signal.begin() + static_cast<long>(start),
                              signal.begin() + static_cast<long>(std::min(start + 2, signal.size())));
    double* io[] = {block.data()};
    // The same array serves as input and output, so the delay has to take in each sample before
    // overwriting it.
    plug.AttachInputs(0, 1, io);
    plug.AttachOutputs(0, 1, io);
    plug.PassThrough(static_cast<int32_t>(block.size()));
    result.insert(result.end(), block.begin(), block.end());
  }
  // Three zeros come first, then 1 to 4; the samples 5, 6 and 7 are still inside the line. The
  // delay carries across block borders.
  EXPECT_EQ(result, (std::vector<double>{0, 0, 0, 1, 2, 3, 4}));

  plug.SetLatencySamples(1);  // a new delay starts from silence
  double x[] = {8, 9};
  double* io[] = {x};
  plug.AttachInputs(0, 1, io);
  plug.AttachOutputs(0, 1, io);
  plug.PassThrough(2);
  // Had the old line been kept, a sample of the earlier signal could come out here. With a delay
  // of 1, 8 appears one frame later and 9 stays inside.
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[1], 8.0);
}

TEST(Channels, DelayLineLeavesOutputsBeyondItsInputsAlone) {
  // One input, two outputs and a delay of 2 samples, the argument order SetLatencyLine uses as
  // well.
  DelayLine line(1, 2, 2);
  double in[] = {1, 2, 3}, out0[3] = {}, out1[] = {5, 5, 5};
  double* ins[] = {in};
  double* outs[] = {out0, out1};
  line.Process(ins, outs, 3);
  EXPECT_EQ(std::vector<double>(out0, out0 + 3), (std::vector<double>{0, 0, 1}));
  // The line writes only outputs that have a matching input, so silence on the others has to come
  // from elsewhere.
  EXPECT_EQ(std::vector<double>(out1, out1 + 3), (std::vector<double>{5, 5, 5}));
}

}  // namespace
