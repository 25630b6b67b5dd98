// Small filters for the DSP tests: a source that counts its blocks and writes a running ramp,
// a typed source for the sample-type conversions, and a probe that copies its inputs and
// exposes the storage it saw, so tests can look at histories and sharing.
#pragma once

#include "dsp/TypedBaseFilter.h"

#include <vector>

namespace OruTest {

// Output port c carries start + c * 1000 + n for the n-th sample it ever produced.
class RampSource : public Oru::TypedBaseFilter<double> {
public:
  explicit RampSource(int32_t channels = 1) : TypedBaseFilter<double>(0, channels) {}
  int computeCount = 0;
  int64_t produced = 0;
  std::vector<int64_t> sizes;

  using TypedBaseFilter<double>::outputBlock;
  using TypedBaseFilter<double>::outputStore;

protected:
  void ComputeBlock(int64_t size) override {
    ++computeCount;
    sizes.push_back(size);
    for (int32_t c = 0; c < outputPortCount; ++c)
      for (int64_t k = 0; k < size; ++k)
        outputBlock[static_cast<size_t>(c)][k] = static_cast<double>(c * 1000 + produced + k);
    produced += size;
  }
};

// Emits the given samples on one port, whatever the block size asks (the test sizes match).
template <typename T>
class TypedSource : public Oru::TypedBaseFilter<T> {
public:
  explicit TypedSource(std::vector<T> values_) : Oru::TypedBaseFilter<T>(0, 1), values(std::move(values_)) {}
  std::vector<T> values;

protected:
  void ComputeBlock(int64_t size) override {
    for (int64_t k = 0; k < size; ++k)
      this->outputBlock[0][k] = values[static_cast<size_t>(k) % values.size()];
  }
};

// Copies input c to output c (extra inputs are ignored) and records what lay before sample 0.
class Probe : public Oru::TypedBaseFilter<double> {
public:
  Probe(int32_t inputs, int32_t outputs, int32_t inHistory = 0, int32_t outHistory = 0)
      : TypedBaseFilter<double>(inputs, outputs) {
    inputHistory = inHistory;
    outputHistory = outHistory;
  }
  int computeCount = 0;
  std::vector<double> seenInputHistory;   // input 0 at -inputHistory ... -1, last block
  std::vector<double> seenOutputHistory;  // output 0 at -outputHistory ... -1, last block

  using TypedBaseFilter<double>::inputBlock;
  using TypedBaseFilter<double>::inputStore;
  using TypedBaseFilter<double>::outputBlock;
  using TypedBaseFilter<double>::outputStore;

protected:
  void GatherInputs(int64_t size) override {
    inputSize = size;
    TypedBaseFilter<double>::GatherInputs(size);
  }

  void ComputeBlock(int64_t size) override {
    ++computeCount;
    seenInputHistory.clear();
    seenOutputHistory.clear();
    if (inputPortCount > 0)
      for (int32_t j = -inputHistory; j < 0; ++j) seenInputHistory.push_back(inputBlock[0][j]);
    if (outputPortCount > 0)
      for (int32_t j = -outputHistory; j < 0; ++j) seenOutputHistory.push_back(outputBlock[0][j]);
    for (int32_t c = 0; c < outputPortCount && c < inputPortCount; ++c)
      for (int64_t k = 0; k < size; ++k)
        outputBlock[static_cast<size_t>(c)][k] = k < inputSize ? inputBlock[static_cast<size_t>(c)][k] : 0.0;
  }

private:
  int64_t inputSize = 0;  // differs from the output size when the rates differ
};

// Sets input and output rate of every filter given.
template <typename... F>
void SetRates(int32_t rate, F&... filters) {
  (filters.SetInputSamplingRate(rate), ...);
  (filters.SetOutputSamplingRate(rate), ...);
}

}  // namespace OruTest
