// Drives a filter graph from its sink with no per-block traversal: the order in which a pull
// (BaseFilter::Process) computes the filters is worked out once, and each block then runs
// the filters straight down that list, with the same three steps a pull takes for each. For
// short blocks the traversal (marking, recursion, checks) costs as much as the filters' loops.
//
// A block can also run in pieces: a run of filters that compute ranges and read their inputs
// in place readies its storage for the whole block, then computes piece after piece down the
// run. While one filter's recurrence works through piece k, the processor can already start
// the upstream recurrences on piece k + 1, which one long loop per filter keeps apart. A
// range sees the block's storage and its earlier samples, so pieces change no sample.
#pragma once

#include "dsp/BaseFilter.h"

#include <cstdint>
#include <vector>

namespace Oru {

class FilterSchedule {
public:
  // Orders sink and everything upstream of it as a pull computes them: upstream first, input
  // ports in order, each filter once. Throws std::runtime_error on an unlinked input port,
  // and then holds no order. Build again after relinking. [main thread; allocates]
  void Build(BaseFilter& sink);

  // Pieces of at most `samples` for the runs of range filters; 0 (the default): whole blocks.
  // [any thread, between blocks]
  void SetPiece(int64_t samples) { piece = samples > 0 ? samples : 0; }
  int64_t GetPiece() const { return piece; }

  // Computes one block of size samples at the sink, sample for sample as sink.Process(size)
  // would. While some filter's input and output rates differ, or one is 0, it is the sink's
  // own pull. Nothing before Build. [audio thread; allocates only when a block is longer than
  // any before]
  void Process(int64_t size);

  // The filters in the order a block computes them.
  const std::vector<BaseFilter*>& Order() const { return order; }

private:
  void Visit(BaseFilter* filter);

  // order[first, end): filters run one after another, or (ranged) piece by piece together.
  struct Step {
    size_t first;
    size_t end;
    bool ranged;
  };

  BaseFilter* sink = nullptr;
  std::vector<BaseFilter*> order;
  std::vector<Step> steps;
  int64_t piece = 0;
};

}  // namespace Oru
