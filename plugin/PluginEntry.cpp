// What the module's factory needs from the expander: its class identity and
// the function that constructs it.
#include "framework/vst3/PluginEntry.h"

#include "plugin/OruExpander.h"
#include "plugin/PluginIdentity.h"

IVst3Plugin* ConstructPluginObject() { return new OruExpander(); }

const Vst3ClassIdentity& PluginClassIdentity() {
  static const Vst3ClassIdentity identity = [] {
    Vst3ClassIdentity id{};
    for (int i = 0; i < 16; ++i) id.classId[i] = OruIdentity::kClassId[i];
    id.name = OruIdentity::kEffectName;
    id.vendor = OruIdentity::kVendorName;
    id.url = OruIdentity::kVendorUrl;
    id.email = OruIdentity::kVendorEmail;
    id.subCategories = OruIdentity::kSubCategories;
    id.version = OruIdentity::kVersionText;
    return id;
  }();
  return identity;
}
