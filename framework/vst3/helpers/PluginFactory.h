// The class factory a module hands to the host: factory information, the
// registered classes in 8-bit and UTF-16 forms, and instance creation through
// each class's creation function.
#pragma once

#include <vector>

#include "framework/vst3/helpers/FObject.h"
#include "framework/vst3/sdk/Vst3Factory.h"

namespace Vst3 {

// Creates one object with a reference count of 1, or none.
using CreateFunction = FUnknown* (*)(void* context);

class CPluginFactory : public FObject, public IPluginFactory3 {
public:
  // [main thread] onDestroyed runs when the last reference goes.
  explicit CPluginFactory(const PFactoryInfo& info, void (*onDestroyed)() = nullptr);
  ~CPluginFactory() override;

  // [main thread; allocates]
  bool registerClass(const PClassInfo2& info, CreateFunction create, void* context = nullptr);

  ORU_FUNKNOWN_METHODS

  // [main thread, any thread for createInstance]
  tresult ORU_VST3_CALL getFactoryInfo(PFactoryInfo* info) override;
  int32 ORU_VST3_CALL countClasses() override;
  tresult ORU_VST3_CALL getClassInfo(int32 index, PClassInfo* info) override;
  tresult ORU_VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) override;
  tresult ORU_VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) override;
  tresult ORU_VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) override;
  tresult ORU_VST3_CALL setHostContext(FUnknown* context) override;

  const char* isA() const override { return "CPluginFactory"; }

private:
  struct ClassEntry {
    PClassInfo2 info;
    CreateFunction create;
    void* context;
  };
  PFactoryInfo factoryInfo;
  std::vector<ClassEntry> classes;
  void (*destroyed)();
};

}  // namespace Vst3
