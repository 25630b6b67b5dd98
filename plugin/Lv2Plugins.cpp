// What the LV2 modules hold: the expander, mono in and out, with no output
// controls and no latency port (it adds no delay), and its editor as the UI.
#include "framework/lv2/Lv2Definition.h"
#include "framework/lv2/Lv2UiPlugin.h"
#include "plugin/OruExpander.h"
#include "plugin/PluginIdentity.h"

namespace {

IPluginCore* CreateExpander() { return new OruExpander(); }
IPluginCore* CreateExpanderUi(Lv2UiEdits* edits) { return new Lv2UiPlugin<OruExpander>(edits); }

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
    CreateExpanderUi,
    nullptr,
};

}  // namespace

int32_t Lv2PluginCount() { return 1; }
const Lv2PluginDefinition* Lv2PluginAt(int32_t index) { return index == 0 ? &kExpander : nullptr; }
