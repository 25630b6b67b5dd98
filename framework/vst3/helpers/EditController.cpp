/*
 * Answers a host's controller calls from a list of registered parameters and holds counted
 * references to the host context, the connected peer and the component handler. A session runs
 * from initialize, through InitializeBase, to terminate, which empties the list, drops the handler
 * and finishes in TerminateBase; after that initialize works again. Parameter calls find the
 * Parameter by id or index and leave the mapping to it. Values set by the host are stored there,
 * while beginEdit, performEdit and endEdit go the other way, to the handler.
 */
#include "framework/vst3/helpers/EditController.h"

#include "framework/vst3/helpers/Vst3Support.h"

namespace Vst3 {

// Static, so one knob mode holds for all controllers in the module and outlives each of them.
// Atomic, so GetKnobMode can read it from one thread while another stores.
std::atomic<KnobMode> EditController::hostKnobMode{kCircularMode};

// Covers an object released without terminate. TerminateBase nulls both pointers, so neither
// reference is given back twice.
ComponentBase::~ComponentBase() {
  if (peerConnection != nullptr) peerConnection->release();
  if (hostContext != nullptr) hostContext->release();
}

tresult ComponentBase::connect(IConnectionPoint* other) {
  if (other == nullptr) return kInvalidArgument;
  if (peerConnection != nullptr) return kResultFalse;
  peerConnection = other;
  peerConnection->addRef();
  return kResultOk;
}

tresult ComponentBase::disconnect(IConnectionPoint* other) {
  if (peerConnection == nullptr || other != peerConnection) return kResultFalse;
  peerConnection->release();
  peerConnection = nullptr;
  return kResultOk;
}

tresult ComponentBase::notify(IMessage* /*message*/) { return kResultFalse; }

bool ComponentBase::isTypeOf(const char* name, bool askBase) const {
  return SameText(name, "ComponentBase") || (askBase && FObject::isTypeOf(name, true));
}

tresult ComponentBase::InitializeBase(FUnknown* context) {
  // A host that gave no context is still initialised: a repeat must not add
  // the buses and parameters a second time.
  if (initialized || hostContext != nullptr) return kResultFalse;
  initialized = true;
  hostContext = context;
  if (hostContext != nullptr) hostContext->addRef();
  return kResultOk;
}

// Clearing the flag lets InitializeBase succeed again. The peer goes too, so a disconnect that
// arrives after this finds none and answers kResultFalse.
tresult ComponentBase::TerminateBase() {
  initialized = false;
  if (hostContext != nullptr) {
    hostContext->release();
    hostContext = nullptr;
  }
  if (peerConnection != nullptr) {
    peerConnection->release();
    peerConnection = nullptr;
  }
  return kResultOk;
}

EditController::~EditController() {
  if (componentHandler != nullptr) componentHandler->release();
}

tresult EditController::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  // Several interface bases each contain FUnknown, so the cast has to pick one. It is the
  // IEditController path each time, which gives FUnknown queries one constant address for identity
  // comparison.
  if (FUnknown::kIid.Matches(iid) || IPluginBase::kIid.Matches(iid) || IEditController::kIid.Matches(iid))
    *obj = static_cast<IEditController*>(this);
  else if (IEditController2::kIid.Matches(iid))
    *obj = static_cast<IEditController2*>(this);
  else if (IConnectionPoint::kIid.Matches(iid))
    *obj = static_cast<IConnectionPoint*>(this);
  else
    return kNoInterface;
  AddRefObject();
  return kResultOk;
}

tresult EditController::initialize(FUnknown* context) {
  return Guarded(kInternalError, [&] { return InitializeBase(context); });
}

tresult EditController::terminate() {
  return Guarded(kInternalError, [&] {
    // Frees the Parameter objects, so pointers from AddParameter, AtIndex or ById must not be used
    // past this point.
    parameters.RemoveAll();
    if (componentHandler != nullptr) {
      componentHandler->release();
      componentHandler = nullptr;
    }
    return TerminateBase();
  });
}

tresult EditController::setComponentState(IBStream*) { return kNotImplemented; }
tresult EditController::setState(IBStream*) { return kNotImplemented; }
tresult EditController::getState(IBStream*) { return kNotImplemented; }

int32 EditController::getParameterCount() { return parameters.Count(); }

tresult EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
  const Parameter* p = parameters.AtIndex(paramIndex);
  if (p == nullptr) return kInvalidArgument;
  info = p->GetInfo();
  return kResultOk;
}

// Formats the value passed in, not the stored one, so a host can ask for the text of a value it
// has not set.
tresult EditController::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
  return Guarded(kInternalError, [&] {
    const Parameter* p = parameters.ById(id);
    if (p == nullptr || string == nullptr) return kResultFalse;
    p->ToString(valueNormalized, string);
    return kResultOk;
  });
}

tresult EditController::getParamValueByString(ParamID id, char16* string, ParamValue& valueNormalized) {
  return Guarded(kInternalError, [&] {
    const Parameter* p = parameters.ById(id);
    if (p == nullptr || string == nullptr) return kResultFalse;
    return p->FromString(string, valueNormalized) ? kResultOk : kResultFalse;
  });
}

// An unknown id returns the input unchanged; getParamNormalized has no input to return and answers
// 0.0.
ParamValue EditController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  const Parameter* p = parameters.ById(id);
  return p != nullptr ? p->ToPlain(valueNormalized) : valueNormalized;
}

ParamValue EditController::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  const Parameter* p = parameters.ById(id);
  return p != nullptr ? p->ToNormalized(plainValue) : plainValue;
}

ParamValue EditController::getParamNormalized(ParamID id) {
  const Parameter* p = parameters.ById(id);
  return p != nullptr ? p->GetNormalized() : 0.0;
}

tresult EditController::setParamNormalized(ParamID id, ParamValue value) {
  Parameter* p = parameters.ById(id);
  if (p == nullptr) return kResultFalse;
  p->SetNormalized(value);
  return kResultOk;
}

tresult EditController::setComponentHandler(IComponentHandler* handler) {
  // The early return matters: with the same pointer, release could drop the last reference before
  // addRef runs.
  if (handler == componentHandler) return kResultOk;
  if (componentHandler != nullptr) componentHandler->release();
  componentHandler = handler;
  if (componentHandler != nullptr) componentHandler->addRef();
  return kResultOk;
}

IPluginView* EditController::createView(FIDString) { return nullptr; }

tresult EditController::setKnobMode(KnobMode mode) {
  // Relies on the enum order, with kCircularMode lowest and kLinearMode highest. Other values
  // leave the mode as it was.
  if (mode < kCircularMode || mode > kLinearMode) return kResultFalse;
  hostKnobMode.store(mode);
  return kResultOk;
}

tresult EditController::openHelp(TBool) { return kResultFalse; }
tresult EditController::openAboutBox(TBool) { return kResultFalse; }

tresult EditController::beginEdit(ParamID id) {
  return componentHandler != nullptr ? componentHandler->beginEdit(id) : kResultFalse;
}

// Passes the value to the handler and does not store it, so getParamNormalized answers the old
// value until setParamNormalized is called.
tresult EditController::performEdit(ParamID id, ParamValue valueNormalized) {
  return componentHandler != nullptr ? componentHandler->performEdit(id, valueNormalized) : kResultFalse;
}

tresult EditController::endEdit(ParamID id) {
  return componentHandler != nullptr ? componentHandler->endEdit(id) : kResultFalse;
}

bool EditController::isTypeOf(const char* name, bool askBase) const {
  return SameText(name, "EditController") || (askBase && ComponentBase::isTypeOf(name, true));
}

}  // namespace Vst3
