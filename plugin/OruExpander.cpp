#include "plugin/OruExpander.h"

#include <cmath>
#include <memory>

#include "editor/EditorFactory.h"
#include "editor/IEditor.h"
#include "editor/IFilmstripKnob.h"
#include "editor/vst3/IVst3EditorView.h"
#include "plugin/ExpanderParams.h"
#include "plugin/PluginIdentity.h"
#include "platform/ModuleResources.h"

namespace {

// The filters take whole samples per second; the factors keep the fraction.
int32_t WholeRate(double fs) {
  if (!(fs > 0.0)) return 0;
  if (fs >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(fs);
}

// The editor: one background picture carrying every caption, and one knob per
// parameter from the knob filmstrip, left to right in parameter order.
constexpr int kEditorWidth = 369;
constexpr int kEditorHeight = 100;
constexpr int kEditorFrameRate = 25;
constexpr int kKnobLeft = 25;
constexpr int kKnobPitch = 69;
constexpr int kKnobTop = 31;
constexpr double kKnobGearing = 4.0;

IEditor* BuildEditor(IPluginCore* plug) {
  std::unique_ptr<IEditor> editor(CreatePlatformEditor(plug, kEditorWidth, kEditorHeight, kEditorFrameRate));
  editor->SetModuleInstance(ThisModuleHandle());
  editor->AddBackground(OruIdentity::kBackgroundId, OruIdentity::kBackgroundName);
  const BitmapRecord knob =
      editor->LoadBitmapResource(OruIdentity::kKnobId, OruIdentity::kKnobName, OruIdentity::kKnobFrames);
  for (int32_t k = 0; k < OruParams::kCount; ++k)
    editor->AddControl(
        new IFilmstripKnob(plug, kKnobLeft + kKnobPitch * k, kKnobTop, k, knob, DragVertical, kKnobGearing));
  return editor.release();
}

}  // namespace

OruExpander::OruExpander()
    : IVst3Plugin(OruParams::kCount, OruIdentity::kChannelIO, OruIdentity::kPresetCount,
                  OruIdentity::kEffectName, OruIdentity::kProductName, OruIdentity::kVendorName,
                  OruIdentity::kVersion, OruIdentity::kUniqueId, OruIdentity::kVendorId,
                  OruIdentity::kLatencySamples, OruIdentity::kTakesMidi, OruIdentity::kIsInstrument,
                  OruIdentity::kSidechainChannels),
      inFilter(nullptr, 1, 0, false),
      powerFilter(1),
      attackReleaseFilter(1),
      gainExpanderFilter(1),
      applyGainFilter(1),
      outFilter(nullptr, 1, 0, false) {
  SetInputBusLabel(0, OruIdentity::kInputBusName);
  SetOutputBusLabel(0, OruIdentity::kOutputBusName);

  for (int32_t i = 0; i < OruParams::kCount; ++i) {
    const OruParams::ParamDef& s = OruParams::kParamDefs[i];
    IPluginParameter* p = ParamAt(i);
    p->SetupContinuous(s.name, s.defaultValue, s.minValue, s.maxValue, s.step, s.unit);
    p->SetCurveExponent(s.curveExponent);
  }

  // The editor (background and five knobs) is built here and handed to
  // AttachEditor, before the default preset is captured; the host's view of it
  // comes from the editor library.
  AttachEditor(BuildEditor(this));
  SetEditorViewFactory(&IVst3EditorView::Create);

  CaptureDefaultPreset(OruIdentity::kDefaultPresetName);

  // Every rate is still 0 here, so the links cannot fail the rate check.
  powerFilter.SetInputPort(0, &inFilter, 0);
  gainExpanderFilter.SetInputPort(0, &powerFilter, 0);
  attackReleaseFilter.SetInputPort(0, &gainExpanderFilter, 0);
  applyGainFilter.SetInputPort(0, &attackReleaseFilter, 0);  // gain
  applyGainFilter.SetInputPort(1, &inFilter, 0);             // signal
  outFilter.SetInputPort(0, &applyGainFilter, 0);
  schedule.Build(outFilter);
  // Pieces of 16 let the smoother's recurrence on one piece overlap the power
  // follower's on the next: the shortest that pays for its bookkeeping here.
  schedule.SetPiece(16);

  ResetDsp();
}

OruExpander::~OruExpander() = default;

void OruExpander::ResetDsp() {
  ScopedLock lock(PlugLock);
  const int32_t rate = WholeRate(sampleRate);
  Oru::BaseFilter* const graph[] = {&inFilter,           &powerFilter,     &attackReleaseFilter,
                                    &gainExpanderFilter, &applyGainFilter, &outFilter};
  for (Oru::BaseFilter* f : graph) {
    f->SetInputSamplingRate(rate);
    f->SetOutputSamplingRate(rate);
  }
  // A 1 ms power average: short enough to follow transients, long enough that
  // the zero crossings of a tone do not read as silence.
  powerFilter.SetMemory(std::exp(-1000.0 / sampleRate));
  ApplySetting(OruParams::kAttack);
  ApplySetting(OruParams::kRelease);
  PrepareBlocks();
}

void OruExpander::PrepareBlocks() {
  // The binding never runs more than blockSize frames at once, so from here on
  // the audio thread finds every buffer it needs.
  if (blockSize <= 0) return;
  Oru::BaseFilter* const graph[] = {&inFilter,           &powerFilter,     &attackReleaseFilter,
                                    &gainExpanderFilter, &applyGainFilter, &outFilter};
  for (Oru::BaseFilter* f : graph) f->ReserveBlockSize(blockSize);
}

void OruExpander::ActiveChanged(bool active) {
  ScopedLock lock(PlugLock);
  if (active) PrepareBlocks();
}

void OruExpander::ClearSignalState() {
  ScopedLock lock(PlugLock);
  Oru::BaseFilter* const graph[] = {&inFilter,           &powerFilter,     &attackReleaseFilter,
                                    &gainExpanderFilter, &applyGainFilter, &outFilter};
  for (Oru::BaseFilter* f : graph) f->ClearHistory();
}

void OruExpander::ParamChanged(int32_t index) {
  ScopedLock lock(PlugLock);
  ApplySetting(index);
}

void OruExpander::ApplySetting(int32_t index) {
  if (index < 0 || index >= OruParams::kCount) return;
  const double setting = OruParams::kParamDefs[index].toSetting(ParamAt(index)->Value(), sampleRate);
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
  schedule.Process(frames);
}
