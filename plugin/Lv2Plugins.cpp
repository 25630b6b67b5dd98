// What the LV2 module holds: the expander, mono in and out, with no output
// controls and no latency port (it adds no delay).
#include "framework/lv2/Lv2Definition.h"
#include "plugin/OruExpander.h"
#include "plugin/PluginIdentity.h"

namespace {

IPluginCore* CreateExpander() { return new OruExpander(); }

const Lv2PluginDefinition kExpander = {
    "https://pemberlix.example/lv2/OruExpander",
    "ExpanderPlugin",
    OruIdentity::kVendorUrl,
    1,
    0,
    1,
    false,
    nullptr,
    0,
    CreateExpander,
};

}  // namespace

int32_t Lv2PluginCount() { return 1; }
const Lv2PluginDefinition* Lv2PluginAt(int32_t index) { return index == 0 ? &kExpander : nullptr; }
