#include "plugin/OruExpander.h"

#include <cmath>

#include "plugin/ExpanderParams.h"
#include "plugin/PluginIdentity.h"

namespace {

// The filters take whole samples per second; the factors keep the fraction.
int32_t WholeRate(double fs) {
  if (!(fs > 0.0)) return 0;
  if (fs >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(fs);
}

}  // namespace

OruExpander::OruExpander()
    : IVst3Plugin(OruParams::kCount, OruIdentity::kChannelIO, OruIdentity::kPresetCount,
                  OruIdentity::kEffectName, OruIdentity::kProductName, OruIdentity::kVendorName,
                  OruIdentity::kVersion, OruIdentity::kUniqueId, OruIdentity::kVendorId,
                  OruIdentity::kLatencySamples, OruIdentity::kTakesMidi,
                  OruIdentity::kIsInstrument, OruIdentity::kSidechainChannels),
      inFilter(nullptr, 1, 0, false),
      powerFilter(1),
      attackReleaseFilter(1),
      gainExpanderFilter(1),
      applyGainFilter(1),
      outFilter(nullptr, 1, 0, false) {
  for (int32_t i = 0; i < OruParams::kCount; ++i) {
    const OruParams::Spec& s = OruParams::kSpecs[i];
    IPluginParameter* p = ParamAt(i);
    p->SetupContinuous(s.name, s.defaultValue, s.minValue, s.maxValue, s.step, s.unit);
    p->SetCurveExponent(s.curveExponent);
  }

  // The editor (background and five knobs) is built here and handed to
  // AttachEditor, before the default preset is captured.

  CaptureDefaultPreset(OruIdentity::kDefaultPresetName);

  // Every rate is still 0 here, so the links cannot fail the rate check.
  powerFilter.SetInputPort(0, &inFilter, 0);
  gainExpanderFilter.SetInputPort(0, &powerFilter, 0);
  attackReleaseFilter.SetInputPort(0, &gainExpanderFilter, 0);
  applyGainFilter.SetInputPort(0, &attackReleaseFilter, 0);  // gain
  applyGainFilter.SetInputPort(1, &inFilter, 0);             // signal
  outFilter.SetInputPort(0, &applyGainFilter, 0);

  ResetDsp();
}

OruExpander::~OruExpander() = default;

void OruExpander::ResetDsp() {
  ScopedLock lock(PlugLock);
  const int32_t rate = WholeRate(sampleRate);
  Oru::BaseFilter* const graph[] = {&inFilter,         &powerFilter,     &attackReleaseFilter,
                                    &gainExpanderFilter, &applyGainFilter, &outFilter};
  for (Oru::BaseFilter* f : graph) {
    f->SetInputSamplingRate(rate);
    f->SetOutputSamplingRate(rate);
  }
  // -1000 times the rate, not divided by it: 0.0 for any rate of 1 Hz and up, so
  // the follower passes the squared input through unsmoothed.
  powerFilter.SetMemory(std::exp(-1000.0 * sampleRate));
  ApplySetting(OruParams::kAttack);
  ApplySetting(OruParams::kRelease);
}

void OruExpander::ParamChanged(int32_t index) {
  ScopedLock lock(PlugLock);
  ApplySetting(index);
}

void OruExpander::ApplySetting(int32_t index) {
  if (index < 0 || index >= OruParams::kCount) return;
  const double setting = OruParams::kSpecs[index].toSetting(ParamAt(index)->Value(), sampleRate);
  switch (index) {
    case OruParams::kAttack: attackReleaseFilter.SetAttack(setting); break;
    case OruParams::kRelease: attackReleaseFilter.SetRelease(setting); break;
    case OruParams::kThreshold: gainExpanderFilter.SetThreshold(setting); break;
    case OruParams::kSlope: gainExpanderFilter.SetSlope(setting); break;
    case OruParams::kSoftness: gainExpanderFilter.SetSoftness(setting); break;
    default: break;
  }
}

void OruExpander::ProcessBlock(double** inputs, double** outputs, int32_t frames) {
  if (frames <= 0) return;
  // A missing channel array reads as silence and swallows the output.
  const double* in = inputs ? inputs[0] : nullptr;
  double* out = outputs ? outputs[0] : nullptr;
  inFilter.SetPointer(in, in ? frames : 0);
  outFilter.SetPointer(out, out ? frames : 0);
  outFilter.Process(frames);
}
