/*
 * Builds the gate's editor from tables of positions. Build creates the platform's editor, gives it
 * this module's handle and passes it to LayOut, which adds the background first, then the knobs,
 * switches, meters and light. Knobs and switches are tied to the plug-in by parameter index. The
 * meters and the light instead get pointers into GateMeters, which the audio side writes, so that
 * struct must outlive them.
 */
#include "gate/GateEditor.h"

#include <memory>

#include "editor/EditorFactory.h"
#include "editor/IEditor.h"
#include "editor/IFilmstripKnob.h"
#include "editor/IGainReductionMeter.h"
#include "editor/ILevelMeter.h"
#include "editor/ILightControl.h"
#include "editor/ISwitchControl.h"
#include "gate/GateIdentity.h"
#include "gate/GateMeters.h"
#include "gate/GateParams.h"
#include "platform/ModuleResources.h"

namespace GateEditor {

namespace P = OruGateParams;
namespace I = OruGateIdentity;

namespace {

// The numbers tools/make-artwork.py draws the background around.
struct Place {
  int param;
  int x, y;
};
// Together with kSwitches this names each of the sixteen parameters once; a new parameter has no
// control until it gets a row in one of the two tables.
constexpr Place kKnobs[] = {
    {P::kThreshold, 16, 54}, {P::kHysteresis, 82, 54}, {P::kKeyHighPass, 16, 134}, {P::kKeyLowPass, 82, 134},
    {P::kAttack, 216, 54},   {P::kHold, 276, 54},      {P::kRelease, 216, 134},    {P::kLookahead, 276, 134},
    {P::kRange, 346, 54},    {P::kMix, 406, 54},       {P::kStereoLink, 346, 134}, {P::kOutput, 406, 134},
};
// All four are two-entry lists, so one lever picture with 2 frames serves them.
constexpr Place kSwitches[] = {
    {P::kDetector, 140, 64}, {P::kKey, 140, 116}, {P::kKeyListen, 140, 168}, {P::kMode, 466, 64}};
constexpr double kKnobGearing = 4.0;
constexpr int kMeterTop = 72;
constexpr int kLevelLeft = 548;
constexpr int kGainLeft = 574;
constexpr int kSegmentPitch = 4;
constexpr double kLevelLowDb = -80.0;  // the threshold's range, so its marks always show
constexpr double kLevelHighDb = 0.0;
constexpr int kLightLeft = 540;
constexpr int kLightTop = 52;

}  // namespace

void LayOut(IEditor& editor, IPluginCore* plug, const GateMeters& meters) {
  editor.AddBackground(I::kBackgroundId, I::kBackgroundName);
  const BitmapRecord knob = editor.LoadBitmapResource(I::kKnobId, I::kKnobName, I::kKnobFrames);
  for (const Place& k : kKnobs)
    editor.AddControl(new IFilmstripKnob(plug, k.x, k.y, k.param, knob, DragVertical, kKnobGearing));
  const BitmapRecord lever = editor.LoadBitmapResource(I::kSwitchId, I::kSwitchName, 2);
  for (const Place& s : kSwitches) editor.AddControl(new ISwitchControl(plug, s.x, s.y, s.param, lever));

  // The address of blocks goes along with the value so that a reader can tell a steady level from
  // blocks that stopped arriving.
  MeterFeed key;
  key.value = &meters.keyLevelDb;
  key.sequence = &meters.blocks;
  auto* level = new ILevelMeter(plug, kLevelLeft, kMeterTop,
                                editor.LoadBitmapResource(I::kLevelMeterId, I::kLevelMeterName, 2),
                                kSegmentPitch, kLevelLowDb, kLevelHighDb, key,
                                editor.LoadBitmapResource(I::kMarksId, I::kMarksName, 2));
  level->AddMark(P::kThreshold);
  level->AddMark(P::kThreshold, P::kHysteresis);
  editor.AddControl(level);

  MeterFeed gain;
  gain.value = &meters.gainReductionDb;
  gain.sequence = &meters.blocks;
  editor.AddControl(new IGainReductionMeter(plug, kGainLeft, kMeterTop,
                                            editor.LoadBitmapResource(I::kGainMeterId, I::kGainMeterName, 2),
                                            kSegmentPitch, P::kRange, gain));

  // The light shows a bool, so its feed fills flag where the two meters fill value.
  MeterFeed open;
  open.flag = &meters.open;
  open.sequence = &meters.blocks;
  editor.AddControl(new ILightControl(plug, kLightLeft, kLightTop,
                                      editor.LoadBitmapResource(I::kLightId, I::kLightName, 2), open));
}

IEditor* Build(IPluginCore* plug, const GateMeters& meters) {
  std::unique_ptr<IEditor> editor(CreatePlatformEditor(plug, kWidth, kHeight, kFrameRate));
  // The handle has to be set before LayOut, which loads the pictures from this module.
  editor->SetModuleInstance(ThisModuleHandle());
  LayOut(*editor, plug, meters);
  // Up to here the unique_ptr deletes the editor if LayOut throws; release hands it to the caller.
  return editor.release();
}

}  // namespace GateEditor
