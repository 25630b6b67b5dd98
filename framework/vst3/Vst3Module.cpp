// The module's class factory: GetPluginFactory builds the one factory (shared
// while the host holds it, rebuilt after its last release) announcing the
// plug-in's class, and creating an instance constructs the plug-in under a
// module-wide lock.
#include <cstring>
#include <new>

#include "framework/vst3/IVst3Plugin.h"
#include "framework/vst3/ModuleEntry.h"
#include "framework/vst3/PluginEntry.h"
#include "framework/vst3/helpers/PluginFactory.h"
#include "framework/vst3/helpers/Vst3Support.h"
#include "platform/RecursiveLock.h"

using namespace Vst3;

namespace {

CPluginFactory* pluginFactory = nullptr;
PFactoryInfo factoryInfo{};
PClassInfo2 classInfo{};
bool infoFilled = false;

void FactoryDestroyed() { pluginFactory = nullptr; }

FUnknown* CreatePluginInstance(void* /*context*/) {
  IVst3Plugin* plug = ConstructPlugin();
  return plug != nullptr ? static_cast<IAudioProcessor*>(plug) : nullptr;
}

void FillInfo() {
  const Vst3ClassIdentity& id = PluginClassIdentity();
  CopyField(factoryInfo.vendor, sizeof factoryInfo.vendor, id.vendor);
  CopyField(factoryInfo.url, sizeof factoryInfo.url, id.url);
  CopyField(factoryInfo.email, sizeof factoryInfo.email, id.email);
  factoryInfo.flags = id.factoryFlags;

  std::memcpy(classInfo.cid, id.classId, sizeof classInfo.cid);
  classInfo.cardinality = id.cardinality;
  CopyField(classInfo.category, sizeof classInfo.category, id.category);
  CopyField(classInfo.name, sizeof classInfo.name, id.name);
  classInfo.classFlags = id.classFlags;
  CopyField(classInfo.subCategories, sizeof classInfo.subCategories, id.subCategories);
  // Hosts that read the class's own vendor show the maker from it.
  CopyField(classInfo.vendor, sizeof classInfo.vendor, id.vendor);
  CopyField(classInfo.version, sizeof classInfo.version, id.version);
  CopyField(classInfo.sdkVersion, sizeof classInfo.sdkVersion, id.sdkVersion);
  infoFilled = true;
}

}  // namespace

IVst3Plugin* ConstructPlugin() {
  // Created on first use, destroyed when the module unloads.
  static RecursiveLock constructionLock;
  ScopedLock lock(constructionLock);
  return ConstructPluginObject();
}

// [main thread] the host calls it once after loading; no lock.
extern "C" ORU_VST3_EXPORT IPluginFactory* ORU_VST3_CALL GetPluginFactory() {
  try {
    if (pluginFactory != nullptr) {
      pluginFactory->addRef();
      return pluginFactory;
    }
    if (!infoFilled) FillInfo();
    pluginFactory = new (std::nothrow) CPluginFactory(factoryInfo, &FactoryDestroyed);
    if (pluginFactory == nullptr) return nullptr;
    pluginFactory->registerClass(classInfo, &CreatePluginInstance);
    return pluginFactory;
  } catch (...) {
    if (pluginFactory != nullptr) pluginFactory->release();  // clears pluginFactory
    return nullptr;
  }
}
