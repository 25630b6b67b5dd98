#include "dsp/BaseFilter.h"

#include <stdexcept>
#include <string>

namespace Oru {

BaseFilter::BaseFilter(int32_t inputPortCount_, int32_t outputPortCount_)
    : inputPortCount(inputPortCount_ > 0 ? inputPortCount_ : 0),
      outputPortCount(outputPortCount_ > 0 ? outputPortCount_ : 0),
      inputLinks(static_cast<size_t>(inputPortCount)) {}

BaseFilter::~BaseFilter() = default;

void BaseFilter::SetInputPortCount(int32_t count) {
  if (count < 0) count = 0;
  inputLinks.resize(static_cast<size_t>(count));
  inputPortCount = count;
}

void BaseFilter::SetOutputPortCount(int32_t count) { outputPortCount = count < 0 ? 0 : count; }

void BaseFilter::SetInputPort(int32_t inputPort, BaseFilter* upstream, int32_t outputPort) {
  // A missing upstream has no output port at all.
  if (upstream == nullptr || outputPort < 0 || outputPort >= upstream->outputPortCount)
    throw std::runtime_error("Output port does not exist for this filter");
  if (inputPort < 0 || inputPort >= inputPortCount)
    throw std::runtime_error("Input port doesn't exist for this filter");
  inputLinks[static_cast<size_t>(inputPort)] = InputLink{outputPort, upstream};
  // The link stays recorded: callers link first and set the rates afterwards.
  if (upstream->outputSamplingRate != inputSamplingRate)
    throw std::runtime_error(
        "Input sample rate from this filter must be equal to the output sample rate of the connected filter");
}

void BaseFilter::SetInputSamplingRate(int32_t rate) {
  inputSamplingRate = rate;
  if (outputSamplingRate == 0) outputSamplingRate = rate;
  SamplingRatesChanged();
}

void BaseFilter::SetOutputSamplingRate(int32_t rate) {
  outputSamplingRate = rate;
  SamplingRatesChanged();
}

void BaseFilter::MarkForProcessing() {
  for (const InputLink& link : inputLinks) {
    if (link.upstream != nullptr) link.upstream->MarkForProcessing();
  }
  pendingProcess = true;
}

void BaseFilter::Process(int64_t size) {
  MarkForProcessing();
  ProcessIfMarked(size);
}

void BaseFilter::ProcessIfMarked(int64_t size) {
  if (outputSamplingRate == 0)
    throw std::runtime_error(
        "Output sampling rate is 0, must be non 0 to compute the needed size for filters processing");
  if (!pendingProcess) return;
  // A negative size (or a negative rate ratio) would move the pointer filters backwards and
  // make the history carry read before the storage: it is processed as an empty block.
  if (size < 0) size = 0;
  // One rate on both sides is the common case, and a 64-bit division costs more than the
  // rest of this bookkeeping.
  int64_t inputSize =
      inputSamplingRate == outputSamplingRate ? size : size * inputSamplingRate / outputSamplingRate;
  if (inputSize < 0) inputSize = 0;

  for (int32_t i = 0; i < inputPortCount; ++i) {
    const InputLink& link = inputLinks[static_cast<size_t>(i)];
    if (link.upstream == nullptr)
      throw std::runtime_error("Input port " + std::to_string(i) + " is not connected");
    link.upstream->ProcessIfMarked(inputSize);
  }
  GatherInputs(inputSize);
  ReadyOutputs(size);
  ComputeBlock(size);
  pendingProcess = false;
}

}  // namespace Oru
