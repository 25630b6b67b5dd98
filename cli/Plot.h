// The --plot picture as plain SVG: the static transfer curve (output level
// against input level, with the threshold, the knee and the gate floor marked)
// and, when a file was processed, its waveform with the gain applied over time.
#pragma once

#include <string>

#include "cli/Analysis.h"
#include "cli/MonoExpander.h"

namespace OruCli {

struct PlotInput {
  ExpanderState state;
  const TimeOverview* overview = nullptr;  // none: the curve alone
  std::string fileName;                    // shown in the title when there is an overview
  const LevelStats* stats = nullptr;
};

std::string RenderPlot(const PlotInput& input);

}  // namespace OruCli
