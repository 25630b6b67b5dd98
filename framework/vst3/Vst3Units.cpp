// IVst3Plugin, IUnitInfo: the root unit, one unit per parameter group, and the
// program list over the presets ("Factory Presets", ID PresetParamId).
#include "framework/vst3/IVst3Plugin.h"
#include "framework/vst3/helpers/Vst3Support.h"

using namespace Vst3;

// The extra one is the root unit, which has no entry in paramGroups.
int32 IVst3Plugin::getUnitCount() { return static_cast<int32>(paramGroups.size()) + 1; }

// Index 0 is the root; each other index doubles as the unit's ID and stands one above its place in
// paramGroups. Three groups give units 1 to 3, and index 4 is refused. Reordering the groups
// therefore changes their unit IDs.
tresult IVst3Plugin::getUnitInfo(int32 unitIndex, UnitInfo& info) {
  return Guarded(kInternalError, [&] {
    if (unitIndex == 0) {
      info.id = kRootUnitId;
      info.parentUnitId = kNoParentUnitId;
      ToUtf16("Root Unit", info.name);
      // Ties the root unit to the preset list; this ID must match the one that getProgramListInfo
      // reports and getProgramName accepts.
      info.programListId = presetsAsList ? static_cast<ProgramListID>(PresetParamId) : kNoProgramListId;
      return kResultOk;
    }
    if (unitIndex < 1 || unitIndex > static_cast<int32>(paramGroups.size())) return kResultFalse;
    info.id = unitIndex;
    info.parentUnitId = kRootUnitId;
    ToUtf16(paramGroups[static_cast<size_t>(unitIndex - 1)].c_str(), info.name);
    info.programListId = kNoProgramListId;
    return kResultOk;
  });
}

// The list is announced with a count of 0, yet answers for index 0; hosts
// rely on both answers as they are.
int32 IVst3Plugin::getProgramListCount() { return presetsAsList && PresetCount() > 0 ? 1 : 0; }

tresult IVst3Plugin::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
  // Only the index is checked, so index 0 gets an answer even when presetsAsList is off.
  if (listIndex != 0) return kResultFalse;
  info.id = static_cast<ProgramListID>(PresetParamId);
  ToUtf16("Factory Presets", info.name);
  info.programCount = PresetCount();
  return kResultOk;
}

tresult IVst3Plugin::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
  if (listId != static_cast<ProgramListID>(PresetParamId) || name == nullptr) return kResultFalse;
  const PluginPreset* preset = PresetAt(programIndex);
  // An index without a preset yields an empty name and still succeeds; only a foreign list ID or a
  // null buffer is refused.
  ToUtf16(preset != nullptr ? preset->name : "", name);
  return kResultOk;
}

tresult IVst3Plugin::getProgramInfo(ProgramListID, int32, CString, String128) { return kNotImplemented; }
tresult IVst3Plugin::hasProgramPitchNames(ProgramListID, int32) { return kNotImplemented; }
tresult IVst3Plugin::getProgramPitchName(ProgramListID, int32, int16, String128) { return kNotImplemented; }
// Selection is fixed at the root, in keeping with selectUnit declining to change it.
UnitID IVst3Plugin::getSelectedUnit() { return kRootUnitId; }
tresult IVst3Plugin::selectUnit(UnitID) { return kNotImplemented; }
tresult IVst3Plugin::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) { return kNotImplemented; }
tresult IVst3Plugin::setUnitProgramData(int32, int32, IBStream*) { return kNotImplemented; }
