#include "dsp/FilterSchedule.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Oru {

namespace {

// A filter that can share pieces with its neighbours: it computes ranges, and its inputs are
// only pointers into storage readied before the run starts.
bool Rangeable(const BaseFilter& f) {
  if (!f.ComputesRanges()) return false;
  for (int32_t i = 0; i < f.GetInputPortCount(); ++i)
    if (!f.ReadsInPlace(i)) return false;
  return true;
}

}  // namespace

void FilterSchedule::Build(BaseFilter& sink_) {
  sink = nullptr;
  order.clear();
  steps.clear();
  try {
    Visit(&sink_);
  } catch (...) {
    order.clear();
    throw;
  }
  for (size_t i = 0; i < order.size(); ++i) {
    const bool ranged = Rangeable(*order[i]);
    if (!steps.empty() && steps.back().ranged && ranged)
      steps.back().end = i + 1;
    else
      steps.push_back(Step{i, i + 1, ranged});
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
  for (const Step& step : steps) {
    if (!step.ranged || piece == 0 || size <= piece) {
      for (size_t i = step.first; i < step.end; ++i) {
        BaseFilter* f = order[i];
        f->GatherInputs(size);
        f->ReadyOutputs(size);
        f->ComputeBlock(size);
        f->pendingProcess = false;
      }
      continue;
    }
    // In order, so each filter finds its upstream's storage of this block.
    for (size_t i = step.first; i < step.end; ++i) {
      order[i]->GatherInputs(size);
      order[i]->ReadyOutputs(size);
    }
    for (int64_t at = 0; at < size; at += piece) {
      const int64_t to = std::min(size, at + piece);
      for (size_t i = step.first; i < step.end; ++i) order[i]->ComputeRange(at, to);
    }
    for (size_t i = step.first; i < step.end; ++i) order[i]->pendingProcess = false;
  }
}

}  // namespace Oru
