// The expander plug-in: a mono downward expander (with a steep slope, a noise
// gate). Signal flow: the input is squared (power follower), the power becomes
// a gain through the expander curve (threshold, slope, soft knee), the gain is
// smoothed with separate attack and release factors, and the smoothed gain
// multiplies the unprocessed input. Nothing adds delay.
#pragma once

#include <cstdint>

#include "dsp/ApplyGainFilter.h"
#include "dsp/AttackReleaseFilter.h"
#include "dsp/FilterSchedule.h"
#include "dsp/GainExpanderFilter.h"
#include "dsp/InPointerFilter.h"
#include "dsp/OutPointerFilter.h"
#include "dsp/PowerFilter.h"
#include "framework/vst3/IVst3Plugin.h"

class OruExpander : public IVst3Plugin {
public:
  // [main thread; allocates]
  OruExpander();
  ~OruExpander() override;

  // [main thread; takes PlugLock] graph rates, power memory and the attack and
  // release factors follow sampleRate; threshold, slope and softness keep theirs.
  void ResetDsp() override;
  // [any thread; takes PlugLock] recomputes the filter setting of one parameter;
  // indexes outside the table change nothing.
  void ParamChanged(int32_t index) override;
  // [audio thread, caller holds PlugLock; no allocation for blocks up to
  // blockSize] channel 0 in, channel 0 out.
  void ProcessBlock(double** inputs, double** outputs, int32_t frames) override;
  // [main thread; takes PlugLock; allocates] activation sizes every filter
  // buffer for blockSize frames.
  void ActiveChanged(bool active) override;
  // [main or audio thread; takes PlugLock; no allocation] power memory,
  // smoother and every other history back to silence; settings stay.
  void ClearSignalState() override;

  // [any thread] the gain curve, for tools and tests that look at the table.
  const Oru::GainExpanderFilter& GainCurve() const { return gainExpanderFilter; }

private:
  // Filter storage for blocks of blockSize frames; caller holds PlugLock.
  void PrepareBlocks();
  // The filter setting of one parameter from its current value; caller holds PlugLock.
  void ApplySetting(int32_t index);

  // Declaration order is construction order; the graph runs in this order too.
  Oru::InPointerFilter inFilter;
  Oru::PowerFilter powerFilter;
  Oru::AttackReleaseFilter attackReleaseFilter;
  Oru::GainExpanderFilter gainExpanderFilter;
  Oru::ApplyGainFilter applyGainFilter;
  Oru::OutPointerFilter outFilter;
  // Runs the graph above from outFilter, each block in pieces.
  Oru::FilterSchedule schedule;
};
