// The controller half of a VST3 plug-in and the host objects it talks to:
// IEditController(2), IConnectionPoint with its message types, IUnitInfo,
// the host application, component handlers and the host's context menu.
#pragma once

#include "framework/vst3/sdk/Vst3Base.h"
#include "framework/vst3/sdk/Vst3View.h"

namespace Vst3 {

// Declares the records and abstract interfaces through which a host reads and sets parameters,
// units and programs, and through which a controller reports edits back. The host drives
// IEditController and gives it an IComponentHandler by setComponentHandler; the controller then
// announces its changes on that handler. Parameter edits cross as normalized numbers, display
// texts mostly as arrays of 128 UTF-16 units. Host and plug-in are compiled apart, so record
// layout and the order of virtual methods are the contract. The static_asserts at the end catch a
// shifted record, but nothing here catches a reordered method.
struct ParameterInfo {
  // Bits to combine in flags: an automatable list parameter has 1 | 8 = 9.
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1,
    kIsReadOnly = 2,
    kIsWrapAround = 4,
    kIsList = 8,
    kIsHidden = 16,
    kIsProgramChange = 0x8000,
    kIsBypass = 0x10000
  };
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // Zero means continuous, n means n + 1 discrete values. With 3 the normalized positions are 0,
  // 1/3, 2/3 and 1.
  int32 stepCount;
  // In the normalized range 0 to 1, not in the units shown to the user.
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

inline constexpr UnitID kRootUnitId = 0;
// The root unit has this as its parentUnitId, which ends a walk up the unit tree.
inline constexpr UnitID kNoParentUnitId = -1;
// Marks a unit without programs, so compare programListId with it before looking up a list.
inline constexpr ProgramListID kNoProgramListId = -1;

struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32 programCount;
};

// Bits for restartComponent, so several changes can go out in one call: new latency and new
// parameter titles are 8 | 16 = 24.
enum RestartFlags : int32 {
  kReloadComponent = 1,
  kIoChanged = 2,
  kParamValuesChanged = 4,
  kLatencyChanged = 8,
  kParamTitlesChanged = 16
};

enum KnobModes : int32 { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

// Typed values under 8-bit text keys. The getters deliver through their arguments and report
// success in the result, so check the result before using the value.
class IAttributeList : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
  virtual tresult ORU_VST3_CALL setInt(AttrID id, int64 value) = 0;
  virtual tresult ORU_VST3_CALL getInt(AttrID id, int64& value) = 0;
  virtual tresult ORU_VST3_CALL setFloat(AttrID id, double value) = 0;
  virtual tresult ORU_VST3_CALL getFloat(AttrID id, double& value) = 0;
  virtual tresult ORU_VST3_CALL setString(AttrID id, const char16* string) = 0;
  // The size counts bytes, not UTF-16 units: a String128 buffer is 256 here, and passing 128 would
  // offer only half of it.
  virtual tresult ORU_VST3_CALL getString(AttrID id, char16* string, uint32 sizeInBytes) = 0;
  virtual tresult ORU_VST3_CALL setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
  // Unlike getString, this fills in a pointer and a size instead of copying into a buffer of the
  // caller.
  virtual tresult ORU_VST3_CALL getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

protected:
  // Non-virtual, because a virtual destructor would add vtable entries that the other side of the
  // interface does not expect.
  ~IAttributeList() = default;
};

class IMessage : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
  virtual FIDString ORU_VST3_CALL getMessageID() = 0;
  virtual void ORU_VST3_CALL setMessageID(FIDString id) = 0;
  virtual IAttributeList* ORU_VST3_CALL getAttributes() = 0;

protected:
  ~IMessage() = default;
};

class IConnectionPoint : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
  virtual tresult ORU_VST3_CALL connect(IConnectionPoint* other) = 0;
  virtual tresult ORU_VST3_CALL disconnect(IConnectionPoint* other) = 0;
  virtual tresult ORU_VST3_CALL notify(IMessage* message) = 0;

protected:
  ~IConnectionPoint() = default;
};

// An edit is a bracket: beginEdit, then performEdit for each new value, then endEdit, all with the
// same ID, so that the host can treat it as one gesture.
class IComponentHandler : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
  virtual tresult ORU_VST3_CALL beginEdit(ParamID id) = 0;
  // A plain value has to go through plainParamToNormalized before it is passed here.
  virtual tresult ORU_VST3_CALL performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult ORU_VST3_CALL endEdit(ParamID id) = 0;
  virtual tresult ORU_VST3_CALL restartComponent(int32 flags) = 0;

protected:
  ~IComponentHandler() = default;
};

// Separate from IComponentHandler, not derived from it, so it has to be asked for with
// QueryInterface, which answers null when the host lacks it. A non-null answer carries a reference
// that must be released.
class IComponentHandler2 : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
  virtual tresult ORU_VST3_CALL setDirty(TBool state) = 0;
  virtual tresult ORU_VST3_CALL requestOpenEditor(FIDString name) = 0;
  // Edits up to finishGroupEdit belong together, so each start needs its finish, on early exits
  // too.
  virtual tresult ORU_VST3_CALL startGroupEdit() = 0;
  virtual tresult ORU_VST3_CALL finishGroupEdit() = 0;

protected:
  ~IComponentHandler2() = default;
};

struct IContextMenuItem {
  enum Flags : int32 { kIsSeparator = 1, kIsDisabled = 2, kIsChecked = 4 };
  String128 name;
  // Comes back as the sole argument of executeMenuItem, so items that share a target need distinct
  // tags.
  int32 tag;
  int32 flags;
};

class IContextMenuTarget : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x3CDF2E75, 0x85D34144, 0xBF86D36B, 0xD7C4894D);
  virtual tresult ORU_VST3_CALL executeMenuItem(int32 tag) = 0;

protected:
  ~IContextMenuTarget() = default;
};

class IContextMenu : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x2E93C863, 0x0C9C4588, 0x97DBECF5, 0xAD17817D);
  virtual int32 ORU_VST3_CALL getItemCount() = 0;
  virtual tresult ORU_VST3_CALL getItem(int32 index, IContextMenuItem& item, IContextMenuTarget** target) = 0;
  virtual tresult ORU_VST3_CALL addItem(const IContextMenuItem& item, IContextMenuTarget* target) = 0;
  virtual tresult ORU_VST3_CALL removeItem(const IContextMenuItem& item, IContextMenuTarget* target) = 0;
  virtual tresult ORU_VST3_CALL popup(UCoord x, UCoord y) = 0;

protected:
  ~IContextMenu() = default;
};

class IComponentHandler3 : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB);
  // The ID goes by pointer so that null can mean a menu without a parameter; no uint32 value is
  // set aside for that. The caller owns the returned menu and must release it.
  virtual IContextMenu* ORU_VST3_CALL createContextMenu(IPluginView* plugView, const ParamID* paramID) = 0;

protected:
  ~IComponentHandler3() = default;
};

class IHostApplication : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
  virtual tresult ORU_VST3_CALL getName(String128 name) = 0;
  // As parameters these TUIDs are non-const char pointers, so the result of Uid::Data() does not
  // convert; copy the bytes into a local TUID first.
  virtual tresult ORU_VST3_CALL createInstance(TUID cid, TUID iid, void** obj) = 0;

protected:
  ~IHostApplication() = default;
};

// setState and getState have the same signatures as in IComponent. In a class that derives from
// both, a single override therefore serves both interfaces, and one state covers both roles.
class IEditController : public IPluginBase {
public:
  // Hides the kIid inherited from IPluginBase. QueryInterface<T> asks for T::kIid and casts the
  // answer to T, so an interface without its own ID would ask for its base and then call through
  // the wrong vtable.
  static constexpr Uid kIid = MakeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
  // Takes the component's state so that the controller can match it; setState below is for the
  // controller's own.
  virtual tresult ORU_VST3_CALL setComponentState(IBStream* state) = 0;
  virtual tresult ORU_VST3_CALL setState(IBStream* state) = 0;
  virtual tresult ORU_VST3_CALL getState(IBStream* state) = 0;
  virtual int32 ORU_VST3_CALL getParameterCount() = 0;
  virtual tresult ORU_VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  // String128 decays to a pointer here, so sizeof cannot give the field size. The writer must keep
  // to 128 units, terminating zero included.
  virtual tresult ORU_VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                      String128 string) = 0;
  // The text is input although it is not const; the answer goes to valueNormalized.
  virtual tresult ORU_VST3_CALL getParamValueByString(ParamID id, char16* string,
                                                      ParamValue& valueNormalized) = 0;
  // Returns the number itself, so there is no result code to report an unknown ID with.
  virtual ParamValue ORU_VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue ORU_VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue ORU_VST3_CALL getParamNormalized(ParamID id) = 0;
  virtual tresult ORU_VST3_CALL setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult ORU_VST3_CALL setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPluginView* ORU_VST3_CALL createView(FIDString name) = 0;

protected:
  ~IEditController() = default;
};

class IEditController2 : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
  virtual tresult ORU_VST3_CALL setKnobMode(KnobMode mode) = 0;
  // A nonzero onlyCheck asks whether help exists without opening it. Yes is kResultTrue, which is
  // 0, so compare with the constant instead of testing the result as a boolean.
  virtual tresult ORU_VST3_CALL openHelp(TBool onlyCheck) = 0;
  virtual tresult ORU_VST3_CALL openAboutBox(TBool onlyCheck) = 0;

protected:
  ~IEditController2() = default;
};

class IUnitInfo : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
  virtual int32 ORU_VST3_CALL getUnitCount() = 0;
  virtual tresult ORU_VST3_CALL getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
  virtual int32 ORU_VST3_CALL getProgramListCount() = 0;
  virtual tresult ORU_VST3_CALL getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
  virtual tresult ORU_VST3_CALL getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
  virtual tresult ORU_VST3_CALL getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                               String128 attributeValue) = 0;
  virtual tresult ORU_VST3_CALL hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
  virtual tresult ORU_VST3_CALL getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                                    String128 name) = 0;
  virtual UnitID ORU_VST3_CALL getSelectedUnit() = 0;
  virtual tresult ORU_VST3_CALL selectUnit(UnitID unitId) = 0;
  virtual tresult ORU_VST3_CALL getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                             UnitID& unitId) = 0;
  // programIndex decides what the first argument is: from 0 up it is a program list ID, with -1 a
  // unit ID.
  virtual tresult ORU_VST3_CALL setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                                                   IBStream* data) = 0;

protected:
  ~IUnitInfo() = default;
};

// Each text takes 256 bytes, so stepCount sits at 4 + 3 * 256 = 772. The double follows at 776, a
// multiple of 8, without padding.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
                  offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
                  offsetof(ParameterInfo, stepCount) == 772 &&
                  offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
                  offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788,
              "ParameterInfo layout");
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, name) == 8 &&
                  offsetof(UnitInfo, programListId) == 264,
              "UnitInfo layout");
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, name) == 4 &&
                  offsetof(ProgramListInfo, programCount) == 260,
              "ProgramListInfo layout");
static_assert(sizeof(IContextMenuItem) == 264 && offsetof(IContextMenuItem, tag) == 256 &&
                  offsetof(IContextMenuItem, flags) == 260,
              "IContextMenuItem layout");

}  // namespace Vst3
