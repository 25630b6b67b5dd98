// The controller side of a VST3 object: ComponentBase (host context and the
// connection point) and EditController (registered parameters, the host's
// component handler, edit gestures). Defaults answer as a plain controller
// without state or view; the binding replaces what it needs.
#pragma once

#include <atomic>

#include "framework/vst3/helpers/FObject.h"
#include "framework/vst3/helpers/Parameters.h"
#include "framework/vst3/sdk/Vst3Controller.h"

namespace Vst3 {

class ComponentBase : public FObject, public IConnectionPoint {
public:
  ComponentBase() = default;
  ~ComponentBase() override;

  // [main thread] IConnectionPoint: one peer at a time; no messages are sent.
  tresult ORU_VST3_CALL connect(IConnectionPoint* other) override;
  tresult ORU_VST3_CALL disconnect(IConnectionPoint* other) override;
  tresult ORU_VST3_CALL notify(IMessage* message) override;

  const char* isA() const override { return "ComponentBase"; }
  bool isTypeOf(const char* name, bool askBase = true) const override;

protected:
  // [main thread] kResultFalse when already initialised (with or without a context).
  tresult InitializeBase(FUnknown* context);
  tresult TerminateBase();
  FUnknown* HostContext() const { return hostContext; }

private:
  FUnknown* hostContext = nullptr;
  bool initialized = false;
  IConnectionPoint* peerConnection = nullptr;
};

class EditController : public ComponentBase, public IEditController, public IEditController2 {
public:
  EditController() = default;
  ~EditController() override;

  ORU_FUNKNOWN_METHODS

  // [main thread]
  tresult ORU_VST3_CALL initialize(FUnknown* context) override;
  tresult ORU_VST3_CALL terminate() override;
  tresult ORU_VST3_CALL setComponentState(IBStream* state) override;
  tresult ORU_VST3_CALL setState(IBStream* state) override;
  tresult ORU_VST3_CALL getState(IBStream* state) override;
  int32 ORU_VST3_CALL getParameterCount() override;
  tresult ORU_VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
  tresult ORU_VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                              String128 string) override;
  tresult ORU_VST3_CALL getParamValueByString(ParamID id, char16* string,
                                              ParamValue& valueNormalized) override;
  ParamValue ORU_VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
  ParamValue ORU_VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) override;
  ParamValue ORU_VST3_CALL getParamNormalized(ParamID id) override;
  tresult ORU_VST3_CALL setParamNormalized(ParamID id, ParamValue value) override;
  tresult ORU_VST3_CALL setComponentHandler(IComponentHandler* handler) override;
  IPluginView* ORU_VST3_CALL createView(FIDString name) override;

  // [main thread] IEditController2
  tresult ORU_VST3_CALL setKnobMode(KnobMode mode) override;
  tresult ORU_VST3_CALL openHelp(TBool onlyCheck) override;
  tresult ORU_VST3_CALL openAboutBox(TBool onlyCheck) override;

  // [main thread] gestures to the host; kResultFalse while no handler is known.
  tresult beginEdit(ParamID id);
  tresult performEdit(ParamID id, ParamValue valueNormalized);
  tresult endEdit(ParamID id);

  static KnobMode GetKnobMode() { return hostKnobMode.load(); }
  const char* isA() const override { return "EditController"; }
  bool isTypeOf(const char* name, bool askBase = true) const override;

protected:
  IComponentHandler* ComponentHandler() const { return componentHandler; }
  ParameterContainer parameters;

private:
  IComponentHandler* componentHandler = nullptr;
  static std::atomic<KnobMode> hostKnobMode;
};

}  // namespace Vst3
