// Sample storage for the filters of the Oru library. TypedBaseFilter gives each output port a
// buffer with a history of past samples in front of the block, gives each input port a
// readable block (the upstream buffer itself when its type and history fit, or storage of its
// own filled by conversion), and grows storage only when a block is longer than any before.
// Concrete filters implement ComputeBlock and index their blocks as -history ... size - 1.
#pragma once

#include "dsp/BaseFilter.h"
#include "dsp/SampleTools.h"

#include <boost/shared_array.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace Oru {

template <typename T>
struct SampleType;
template <>
struct SampleType<int16_t> {
  static constexpr int code = 0;
};
template <>
struct SampleType<int32_t> {
  static constexpr int code = 1;
};
template <>
struct SampleType<int64_t> {
  static constexpr int code = 2;
};
template <>
struct SampleType<float> {
  static constexpr int code = 3;
};
template <>
struct SampleType<double> {
  static constexpr int code = 4;
};

// Conversions of upstream samples to the filter's own type; integers are scaled to [-1, 1).
template <typename Out>
void ConvertArray(const int16_t* source, Out* destination, int64_t count, int64_t start, int64_t stride) {
  for (int64_t k = 0; k < count; ++k)
    destination[k] = static_cast<Out>(static_cast<double>(source[start + k * stride]) * 3.0517578125e-05);
}

template <typename Out>
void ConvertArray(const int32_t* source, Out* destination, int64_t count, int64_t start, int64_t stride) {
  for (int64_t k = 0; k < count; ++k)
    destination[k] =
        static_cast<Out>(static_cast<double>(source[start + k * stride]) * 4.656612873077393e-10);
}

template <typename Out>
void ConvertArray(const int64_t* source, Out* destination, int64_t count, int64_t start, int64_t stride) {
  // Dividing by -2^63 and negating keeps the scale exact for the most negative value.
  for (int64_t k = 0; k < count; ++k)
    destination[k] =
        static_cast<Out>(-(static_cast<double>(source[start + k * stride]) / -9223372036854775808.0));
}

template <typename Out>
void ConvertArray(const float* source, Out* destination, int64_t count, int64_t start, int64_t stride) {
  for (int64_t k = 0; k < count; ++k)
    destination[k] = static_cast<Out>(static_cast<double>(source[start + k * stride]));
}

template <typename Out>
void ConvertArray(const double* source, Out* destination, int64_t count, int64_t start, int64_t stride) {
  if constexpr (std::is_same<Out, double>::value) {
    if (stride == 1) {
      CopySamples(source + start, destination, count);
      return;
    }
  }
  for (int64_t k = 0; k < count; ++k) destination[k] = static_cast<Out>(source[start + k * stride]);
}

template <typename DataType>
class TypedBaseFilter : public BaseFilter {
public:
  TypedBaseFilter(int32_t inputPortCount, int32_t outputPortCount);
  ~TypedBaseFilter() override;

  void SetInputPortCount(int32_t count) override;
  void SetOutputPortCount(int32_t count) override;
  int SampleTypeCode() const override { return SampleType<DataType>::code; }
  void ReserveBlockSize(int64_t size) override;
  void ClearHistory() override;

  // Sample 0 of the current block of an output port; valid after the block was computed.
  const DataType* GetOutputBlock(int32_t port) const { return outputBlock[static_cast<size_t>(port)]; }
  const DataType* GetInputBlock(int32_t port) const { return inputBlock[static_cast<size_t>(port)]; }
  int64_t GetOutputCapacity(int32_t port) const { return outputCapacity[static_cast<size_t>(port)]; }
  int64_t GetInputCapacity(int32_t port) const { return inputCapacity[static_cast<size_t>(port)]; }

protected:
  void ComputeBlock(int64_t) override {}
  // [audio thread; allocates only when size exceeds the port's capacity]
  void GatherInputs(int64_t size) override;
  void ReadyOutputs(int64_t size) override;

  std::vector<boost::shared_array<DataType>> inputStore;
  std::vector<DataType*> inputBlock;
  std::vector<int64_t> inputCapacity;
  std::vector<boost::shared_array<DataType>> outputStore;
  std::vector<DataType*> outputBlock;
  std::vector<int64_t> outputCapacity;
  // Length of the previous block on each port, so its last samples can become the history.
  std::vector<int64_t> inputLastSize;
  std::vector<int64_t> outputLastSize;

private:
  void ResetInputs();
  void ResetOutputs();
  // history + size zeroed samples, the block (after the history) placed so that blocks of
  // different ports do not share their offset modulo 4096.
  static boost::shared_array<DataType> StaggeredArray(int64_t history, int64_t size);
  // New storage of history + size samples (zeroed), the history of the last block carried.
  static void Grow(boost::shared_array<DataType>& store, DataType*& block, int64_t& capacity,
                   int64_t lastSize, int32_t history, int64_t size);
  // Makes store/block hold history + size samples, carrying the history of the last block.
  static void PrepareStorage(boost::shared_array<DataType>& store, DataType*& block, int64_t& capacity,
                             int64_t& lastSize, int32_t history, int64_t size);
  template <typename Source>
  void ConvertFrom(const BaseFilter* upstream, int32_t port, DataType* destination, int64_t size);
};

template <typename DataType>
TypedBaseFilter<DataType>::TypedBaseFilter(int32_t inputPortCount_, int32_t outputPortCount_)
    : BaseFilter(inputPortCount_, outputPortCount_) {
  ResetInputs();
  ResetOutputs();
}

template <typename DataType>
TypedBaseFilter<DataType>::~TypedBaseFilter() = default;

template <typename DataType>
void TypedBaseFilter<DataType>::ResetInputs() {
  const auto n = static_cast<size_t>(inputPortCount);
  inputStore.assign(n, boost::shared_array<DataType>());
  inputBlock.assign(n, nullptr);
  inputCapacity.assign(n, 0);
  inputLastSize.assign(n, 0);
}

template <typename DataType>
void TypedBaseFilter<DataType>::ResetOutputs() {
  const auto n = static_cast<size_t>(outputPortCount);
  outputStore.assign(n, boost::shared_array<DataType>());
  outputBlock.assign(n, nullptr);
  outputCapacity.assign(n, 0);
  outputLastSize.assign(n, 0);
}

template <typename DataType>
void TypedBaseFilter<DataType>::SetInputPortCount(int32_t count) {
  BaseFilter::SetInputPortCount(count);
  ResetInputs();
}

template <typename DataType>
void TypedBaseFilter<DataType>::SetOutputPortCount(int32_t count) {
  BaseFilter::SetOutputPortCount(count);
  ResetOutputs();
}

template <typename DataType>
void TypedBaseFilter<DataType>::PrepareStorage(boost::shared_array<DataType>& store, DataType*& block,
                                               int64_t& capacity, int64_t& lastSize, int32_t history,
                                               int64_t size) {
  const int64_t h = history;
  if (store && capacity >= size) {
    // Increasing order is right even when the last block was shorter than the history.
    for (int64_t j = 0; j < h; ++j) block[j - h] = block[lastSize - h + j];
  } else {
    Grow(store, block, capacity, lastSize, history, size);
  }
  lastSize = size;
}

template <typename DataType>
void TypedBaseFilter<DataType>::Grow(boost::shared_array<DataType>& store, DataType*& block,
                                     int64_t& capacity, int64_t lastSize, int32_t history, int64_t size) {
  const int64_t h = history;
  // Allocate before touching anything, so a failed allocation leaves the old storage.
  boost::shared_array<DataType> fresh = StaggeredArray(h, size);
  DataType* freshBlock = fresh.get() + h;
  for (int64_t j = 0; j < h; ++j) freshBlock[j - h] = store ? block[lastSize - h + j] : DataType(0);
  store.swap(fresh);
  block = freshBlock;
  capacity = size;
}

template <typename DataType>
boost::shared_array<DataType> TypedBaseFilter<DataType>::StaggeredArray(int64_t history, int64_t size) {
  // Blocks of equal length allocated one after another would start a few bytes apart modulo
  // 4096, where a loop's loads wait on its stores to the other buffer (the processor compares
  // only the low 12 address bits): each new block starts at the next of 40 cache-line offsets,
  // 13 lines on, all at least 10 lines from a page start, where host buffers usually begin.
  static std::atomic<uint32_t> serial{0};
  const uint32_t line = 10u + (serial.fetch_add(1, std::memory_order_relaxed) * 13u) % 40u;
  constexpr int64_t page = 4096;
  constexpr int64_t pad = page / static_cast<int64_t>(sizeof(DataType));
  DataType* raw = new DataType[static_cast<size_t>(history + size + pad)]();
  const auto blockAddress = reinterpret_cast<uintptr_t>(raw + history);
  const auto shift = static_cast<int64_t>((line * 64u - blockAddress % page + page) % page) /
                     static_cast<int64_t>(sizeof(DataType));
  // Should the count block fail to allocate, shared_array runs the deleter itself.
  return boost::shared_array<DataType>(raw + shift, [raw](DataType*) { delete[] raw; });
}

template <typename DataType>
void TypedBaseFilter<DataType>::ReserveBlockSize(int64_t size) {
  if (size < 0) size = 0;
  for (int32_t i = 0; i < outputPortCount; ++i) {
    const auto ui = static_cast<size_t>(i);
    if (outputStore[ui] && outputCapacity[ui] >= size) continue;
    Grow(outputStore[ui], outputBlock[ui], outputCapacity[ui], outputLastSize[ui], outputHistory, size);
    // The carried history now sits in front of the block: the next carry leaves it there.
    outputLastSize[ui] = 0;
  }
  // Input ports that cannot read their upstream in place need storage of their own.
  int64_t inputSize = outputSamplingRate > 0 ? size * inputSamplingRate / outputSamplingRate : size;
  if (inputSize < 0) inputSize = 0;
  for (int32_t i = 0; i < inputPortCount; ++i) {
    const auto ui = static_cast<size_t>(i);
    const BaseFilter* upstream = inputLinks[ui].upstream;
    if (upstream == nullptr) continue;
    if (ReadsInPlace(i)) continue;
    if (inputStore[ui] && inputCapacity[ui] >= inputSize) continue;
    Grow(inputStore[ui], inputBlock[ui], inputCapacity[ui], inputLastSize[ui], inputHistory, inputSize);
    inputLastSize[ui] = 0;
  }
}

template <typename DataType>
void TypedBaseFilter<DataType>::ClearHistory() {
  for (size_t i = 0; i < outputStore.size(); ++i) {
    if (!outputStore[i]) continue;
    std::fill(outputBlock[i] - outputHistory, outputBlock[i], DataType(0));
    outputLastSize[i] = 0;
  }
  for (size_t i = 0; i < inputStore.size(); ++i) {
    if (!inputStore[i]) continue;
    std::fill(inputBlock[i] - inputHistory, inputBlock[i], DataType(0));
    inputLastSize[i] = 0;
  }
}

template <typename DataType>
template <typename Source>
void TypedBaseFilter<DataType>::ConvertFrom(const BaseFilter* upstream, int32_t port, DataType* destination,
                                            int64_t size) {
  const auto* typed = static_cast<const TypedBaseFilter<Source>*>(upstream);
  ConvertArray(typed->GetOutputBlock(port), destination, size, 0, 1);
}

template <typename DataType>
void TypedBaseFilter<DataType>::GatherInputs(int64_t size) {
  for (int32_t i = 0; i < inputPortCount; ++i) {
    const auto ui = static_cast<size_t>(i);
    const InputLink& link = inputLinks[ui];
    BaseFilter* upstream = link.upstream;
    if (ReadsInPlace(i)) {
      // Same type and enough history upstream: read its storage in place.
      auto* typed = static_cast<TypedBaseFilter<DataType>*>(upstream);
      inputBlock[ui] = typed->outputBlock[static_cast<size_t>(link.outputPort)];
      continue;
    }
    PrepareStorage(inputStore[ui], inputBlock[ui], inputCapacity[ui], inputLastSize[ui], inputHistory, size);
    switch (upstream->SampleTypeCode()) {
      case 0: ConvertFrom<int16_t>(upstream, link.outputPort, inputBlock[ui], size); break;
      case 1: ConvertFrom<int32_t>(upstream, link.outputPort, inputBlock[ui], size); break;
      case 2: ConvertFrom<int64_t>(upstream, link.outputPort, inputBlock[ui], size); break;
      case 3: ConvertFrom<float>(upstream, link.outputPort, inputBlock[ui], size); break;
      default: ConvertFrom<double>(upstream, link.outputPort, inputBlock[ui], size); break;
    }
  }
}

template <typename DataType>
void TypedBaseFilter<DataType>::ReadyOutputs(int64_t size) {
  for (int32_t i = 0; i < outputPortCount; ++i) {
    const auto ui = static_cast<size_t>(i);
    PrepareStorage(outputStore[ui], outputBlock[ui], outputCapacity[ui], outputLastSize[ui], outputHistory,
                   size);
  }
}

extern template class TypedBaseFilter<double>;

}  // namespace Oru
