#include "dsp/FilterSchedule.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Oru {

void FilterSchedule::Build(BaseFilter& sink_) {
  sink = nullptr;
  order.clear();
  try {
    Visit(&sink_);
  } catch (...) {
    order.clear();
    throw;
  }
  sink = &sink_;
}

void FilterSchedule::Visit(BaseFilter* filter) {
  if (std::find(order.begin(), order.end(), filter) != order.end()) return;
  for (int32_t i = 0; i < filter->inputPortCount; ++i) {
    BaseFilter* upstream = filter->inputLinks[static_cast<size_t>(i)].upstream;
    if (upstream == nullptr)
      throw std::runtime_error("Input port " + std::to_string(i) + " is not connected");
    Visit(upstream);
  }
  order.push_back(filter);
}

void FilterSchedule::Process(int64_t size) {
  if (sink == nullptr) return;
  for (const BaseFilter* f : order) {
    // Only with one rate throughout does every filter see the sink's size; the pull also
    // raises the errors of a zero rate.
    if (f->outputSamplingRate == 0 || f->inputSamplingRate != f->outputSamplingRate) {
      sink->Process(size);
      return;
    }
  }
  if (size < 0) size = 0;
  for (BaseFilter* f : order) {
    f->GatherInputs(size);
    f->ReadyOutputs(size);
    f->ComputeBlock(size);
    f->pendingProcess = false;
  }
}

}  // namespace Oru
