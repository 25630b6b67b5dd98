// Root of the Oru filter graph. A filter has numbered input and output ports; each input port
// is linked to one output port of an upstream filter, and the links form an acyclic graph.
// BaseFilter holds the links and the sampling rates, checks connections and runs pull-driven
// block processing: pulling one filter makes everything upstream compute that block once,
// upstream first. Sample storage lives in TypedBaseFilter; arithmetic in the concrete filters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Oru {

class BaseFilter;
class FilterSchedule;

// One upstream connection of an input port; (-1, none) while unlinked.
struct InputLink {
  int32_t outputPort = -1;
  BaseFilter* upstream = nullptr;  // not owned
};

class BaseFilter {
public:
  BaseFilter(int32_t inputPortCount, int32_t outputPortCount);
  virtual ~BaseFilter();

  BaseFilter(const BaseFilter&) = delete;
  BaseFilter& operator=(const BaseFilter&) = delete;

  // Links inputPort of this filter to outputPort of upstream (relinks if already linked).
  // Throws std::runtime_error on a missing port or on differing sampling rates; in the latter
  // case the link has been stored. [main thread; between blocks]
  void SetInputPort(int32_t inputPort, BaseFilter* upstream, int32_t outputPort);

  // [main thread; between blocks]
  void SetInputSamplingRate(int32_t rate);
  void SetOutputSamplingRate(int32_t rate);

  // Computes one block of size samples here and on everything upstream.
  // [audio thread; allocates only when a block is longer than any before]
  void Process(int64_t size);

  // Marks this filter and, recursively, everything upstream for the next cycle.
  void MarkForProcessing();
  // The pull step: computes this filter's block once per cycle, upstream first.
  void ProcessIfMarked(int64_t size);

  int32_t GetOutputHistory() const { return outputHistory; }
  int32_t GetInputHistory() const { return inputHistory; }
  int32_t GetInputPortCount() const { return inputPortCount; }
  int32_t GetOutputPortCount() const { return outputPortCount; }
  int32_t GetInputSamplingRate() const { return inputSamplingRate; }
  int32_t GetOutputSamplingRate() const { return outputSamplingRate; }
  const InputLink& GetInputLink(int32_t inputPort) const {
    return inputLinks.at(static_cast<size_t>(inputPort));
  }

  // Sizes the storage for blocks of up to size samples now, so that pulling such blocks
  // allocates nothing; the history is kept. [main thread; allocates]
  virtual void ReserveBlockSize(int64_t size) { (void)size; }
  // Forgets the signal history: the next block starts as after construction (past samples
  // 0.0), the storage and the settings stay. [main or audio thread; no allocation]
  virtual void ClearHistory() {}

  virtual void SetInputPortCount(int32_t count);
  virtual void SetOutputPortCount(int32_t count);
  // Which sample type the output ports carry: 0 int16, 1 int32, 2 int64, 3 float, 4 double.
  virtual int SampleTypeCode() const = 0;

  // Whether this filter computes ranges of a block (ComputeRange); a block computed range by
  // range equals ComputeBlock(size) sample for sample.
  virtual bool ComputesRanges() const { return false; }
  // Whether input port `port` reads its upstream's storage in place (same sample type, enough
  // history there) rather than a converted copy. The port must be linked.
  bool ReadsInPlace(int32_t port) const {
    const BaseFilter* upstream = inputLinks[static_cast<size_t>(port)].upstream;
    return inputHistory <= upstream->GetOutputHistory() && upstream->SampleTypeCode() == SampleTypeCode();
  }

protected:
  // Runs the same three steps as ProcessIfMarked, from an order worked out once.
  friend class FilterSchedule;

  virtual void ComputeBlock(int64_t size) = 0;
  // Samples begin ... end - 1 of the current block, whose storage and inputs are ready and
  // whose samples before begin are computed. Only filters that ComputesRanges.
  virtual void ComputeRange(int64_t begin, int64_t end) {
    (void)begin;
    (void)end;
  }
  virtual void GatherInputs(int64_t size) = 0;
  virtual void ReadyOutputs(int64_t size) = 0;
  virtual void SamplingRatesChanged() {}

  bool pendingProcess = true;
  int32_t inputPortCount;
  int32_t outputPortCount;
  int32_t inputSamplingRate = 0;
  int32_t outputSamplingRate = 0;
  std::vector<InputLink> inputLinks;
  int32_t inputHistory = 0;
  int32_t outputHistory = 0;
};

}  // namespace Oru
