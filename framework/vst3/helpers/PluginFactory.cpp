/*
 * Keeps one PClassInfo2 record per registered class and answers the host from that table. The
 * three class info calls copy the same record out in three shapes, selected by an index from 0 to
 * countClasses() - 1. createInstance searches by class id instead, runs the entry's creation
 * function and asks the new object for the wanted interface.
 */
#include "framework/vst3/helpers/PluginFactory.h"

#include <cstring>

#include "framework/vst3/helpers/Vst3Support.h"

namespace Vst3 {

CPluginFactory::CPluginFactory(const PFactoryInfo& info, void (*onDestroyed)())
    : factoryInfo(info), destroyed(onDestroyed) {}

CPluginFactory::~CPluginFactory() {
  // Runs in the destructor body, while classes and factoryInfo still exist.
  if (destroyed != nullptr) destroyed();
}

bool CPluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context) {
  if (create == nullptr) return false;
  // The context is kept as a plain pointer and passed to each creation, so it must stay valid as
  // long as instances can be created. Ids are not compared with earlier ones; in createInstance
  // the first match wins.
  classes.push_back(ClassEntry{info, create, context});
  return true;
}

tresult CPluginFactory::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (FUnknown::kIid.Matches(iid) || IPluginFactory::kIid.Matches(iid) ||
      IPluginFactory2::kIid.Matches(iid) || IPluginFactory3::kIid.Matches(iid)) {
    *obj = static_cast<IPluginFactory3*>(this);
    AddRefObject();
    return kResultOk;
  }
  return kNoInterface;
}

tresult CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
  if (info == nullptr) return kInvalidArgument;
  *info = factoryInfo;
  return kResultOk;
}

int32 CPluginFactory::countClasses() { return static_cast<int32>(classes.size()); }

tresult CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
  if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
  const PClassInfo2& c = classes[static_cast<size_t>(index)].info;
  std::memcpy(info->cid, c.cid, sizeof info->cid);
  info->cardinality = c.cardinality;
  std::memcpy(info->category, c.category, sizeof info->category);
  std::memcpy(info->name, c.name, sizeof info->name);
  return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
  if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
  *info = classes[static_cast<size_t>(index)].info;
  return kResultOk;
}

tresult CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
  if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
  const PClassInfo2& c = classes[static_cast<size_t>(index)].info;
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->cid, c.cid, sizeof info->cid);
  info->cardinality = c.cardinality;
  std::memcpy(info->category, c.category, sizeof info->category);
  ToUtf16(c.name, info->name, 64);
  info->classFlags = c.classFlags;
  std::memcpy(info->subCategories, c.subCategories, sizeof info->subCategories);
  ToUtf16(c.vendor, info->vendor, 64);
  ToUtf16(c.version, info->version, 64);
  ToUtf16(c.sdkVersion, info->sdkVersion, 64);
  return kResultOk;
}

tresult CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (cid == nullptr || iid == nullptr) return kInvalidArgument;
  return Guarded(kInternalError, [&] {
    for (const ClassEntry& c : classes) {
      // Class ids are 16 raw bytes that can contain zeros, so a string compare could stop early.
      if (std::memcmp(c.info.cid, cid, 16) != 0) continue;
      FUnknown* instance = c.create(c.context);
      if (instance == nullptr) return kOutOfMemory;
      const tresult result = instance->queryInterface(iid, obj);
      // The object starts with a count of 1 and a successful queryInterface adds one. This release
      // gives back the first and leaves the host's; after a refusal it gives back the creation
      // reference, so the unwanted object is not leaked.
      instance->release();
      return result == kResultOk ? kResultOk : kNoInterface;
    }
    return kInvalidArgument;
  });
}

tresult CPluginFactory::setHostContext(FUnknown*) { return kNotImplemented; }

}  // namespace Vst3
