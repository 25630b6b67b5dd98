// The channel records behind the arrays a plug-in's ProcessBlock receives. Each
// channel is either connected to a host buffer or falls back to a zeroed scratch
// array of its own (blockSize doubles, sized by SetMaxBlockSize, never per block).
// `slot` is the channel's own entry of the plug-in's inputPointers/outputPointers.
#pragma once

#include <vector>

struct InputChannel {
  bool connected = false;
  double** slot = nullptr;
  std::vector<double> scratch;
};

struct OutputChannel {
  bool connected = false;
  double** slot = nullptr;
  // Host's single-precision output array of the current block, or none.
  float* singleDestination = nullptr;
  std::vector<double> scratch;
};
