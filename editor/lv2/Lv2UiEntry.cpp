// The UI module's LV2 entry point: one ui:X11UI per plug-in with an editor, at
// the plug-in's URI plus "#ui". The editor is the X11 one inside the host's
// ui:parent, driven by ui:idleInterface (no thread, no run loop of its own);
// edits go out through write_function with the plain value, gestures through
// ui:touch when the host offers it, and port_event moves the controls, and
// hands output-port values (meters) to the definition's show function.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "editor/vst3/IEditorX11.h"
#include "framework/IPluginCore.h"
#include "framework/lv2/Lv2Definition.h"
#include "framework/lv2/Lv2Ports.h"
#include "framework/lv2/Lv2UiPlugin.h"

namespace {

// Bridges the host's C callbacks to one editor window. lv2ui_descriptor lists the UIs, Instantiate
// builds an instance and hands it over as the opaque handle, and the free functions cast that
// handle back and keep exceptions from crossing into the host. Open has to succeed before
// PortEvent or Idle may run, since both use the editor without testing it. Control flows both
// ways: PortEvent pushes host values into the plug-in object, while its edits come back through
// the Lv2UiEdits overrides.
class Lv2UiInstance : public Lv2UiEdits {
public:
  Lv2UiInstance(LV2UI_Write_Function write, LV2UI_Controller host) : writeFunction(write), controller(host) {}
  ~Lv2UiInstance() override {
    // Runs before the members are destroyed, so plug, touch and controller are still usable if
    // closing the window ends a gesture through EndEdit.
    if (editor) editor->CloseEditorWindow();
  }

  // [UI thread] the window in the parent, at the editor's size; false on failure.
  bool Open(const Lv2PluginDefinition& def, const LV2_Feature* const* features, LV2UI_Widget* widget) {
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    // The array ends at a null entry and may itself be null. Everything is collected first because
    // the options can only be read with the URID map, whichever comes first.
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
      if (std::strcmp((*f)->URI, LV2_UI__parent) == 0) parent = (*f)->data;
      if (std::strcmp((*f)->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>((*f)->data);
      if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
        options = static_cast<const LV2_Options_Option*>((*f)->data);
      if (std::strcmp((*f)->URI, LV2_UI__resize) == 0) resize = static_cast<const LV2UI_Resize*>((*f)->data);
      if (std::strcmp((*f)->URI, LV2_UI__touch) == 0) touch = static_cast<const LV2UI_Touch*>((*f)->data);
    }
    if (parent == nullptr || def.createUi == nullptr) return false;
    plug.reset(def.createUi(this));
    editor = plug ? dynamic_cast<IEditorX11*>(plug->Editor()) : nullptr;
    if (editor == nullptr) return false;
    definition = &def;
    ports = Lv2PortLayout(def, *plug);
    // Must precede OpenEditorWindow, which returns null when it has neither a run loop nor this
    // flag.
    editor->SetIdleDriven(true);
    // Set before opening, so the window is created at the scaled size and the resize request below
    // reports that same size.
    editor->SetContentScale(ScaleFactor(map, options), true);
    void* window = editor->OpenEditorWindow(parent);
    if (window == nullptr) return false;
    *widget = window;
    if (resize) resize->ui_resize(resize->handle, editor->ScreenWidth(), editor->ScreenHeight());
    return true;
  }

  // The host's ui:scaleFactor among its options (a float), else 1.
  static double ScaleFactor(const LV2_URID_Map* map, const LV2_Options_Option* options) {
    if (map == nullptr || options == nullptr) return 1.0;
    const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
      // Type and size are both checked before the cast, so a scale given as a double or an integer
      // is skipped and 1.0 results.
      if (o->key == key && o->type == floatType && o->size == sizeof(float) && o->value != nullptr)
        return *static_cast<const float*>(o->value);
    }
    return 1.0;
  }

  void PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    // Format 0 is LV2's plain float control value; the bound check matters because the port number
    // indexes the vector directly.
    if (format != 0 || size != sizeof(float) || buffer == nullptr || port >= ports.size()) return;
    const Lv2Port& p = ports[port];
    if (p.kind == Lv2PortKind::kControlOut) {
      const Lv2OutputControl& c = definition->outputControls[p.index];
      if (c.show) c.show(*plug, *static_cast<const float*>(buffer));
      return;
    }
    IPluginParameter* param = p.kind == Lv2PortKind::kParameter ? plug->ParamAt(p.index) : nullptr;
    if (param == nullptr) return;
    // The host's value is clamped first and then read back, so the editor shows what the parameter
    // holds. Nothing is written to the host here, which avoids an echo.
    param->SetClamped(*static_cast<const float*>(buffer));
    editor->ShowParamValue(static_cast<int32_t>(port), param->Value(), false);
  }

  int Idle() {
    editor->Idle();
    return 0;
  }

  void BeginEdit(int32_t index) override {
    if (touch) touch->touch(touch->handle, static_cast<uint32_t>(index), true);
  }
  // The parameter index doubles as the port number, here and in the touch calls, so parameter i
  // has to sit on port i. PortEvent relies on the same match when it passes port to
  // ShowParamValue.
  void Edit(int32_t index) override {
    const float value = static_cast<float>(plug->ParamAt(index)->Value());
    writeFunction(controller, static_cast<uint32_t>(index), sizeof value, 0, &value);
  }
  void EndEdit(int32_t index) override {
    if (touch) touch->touch(touch->handle, static_cast<uint32_t>(index), false);
  }

private:
  LV2UI_Write_Function writeFunction;
  LV2UI_Controller controller;
  const LV2UI_Touch* touch = nullptr;
  const Lv2PluginDefinition* definition = nullptr;
  std::vector<Lv2Port> ports;
  std::unique_ptr<IPluginCore> plug;
  IEditorX11* editor = nullptr;
};

const Lv2PluginDefinition* DefinitionFor(const char* pluginUri) {
  for (int32_t i = 0; i < Lv2PluginCount(); ++i) {
    const Lv2PluginDefinition* def = Lv2PluginAt(i);
    if (def && def->createUi && pluginUri && std::strcmp(def->uri, pluginUri) == 0) return def;
  }
  return nullptr;
}

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
  try {
    const Lv2PluginDefinition* def = DefinitionFor(pluginUri);
    if (def == nullptr || write == nullptr || widget == nullptr) return nullptr;
    // Held by unique_ptr so that a failed or throwing Open destroys the half-built instance;
    // release passes ownership to the host until Cleanup.
    auto ui = std::make_unique<Lv2UiInstance>(write, controller);
    if (!ui->Open(*def, features, widget)) return nullptr;
    return ui.release();
  } catch (...) {
    return nullptr;
  }
}

void Cleanup(LV2UI_Handle h) {
  try {
    delete static_cast<Lv2UiInstance*>(h);
  } catch (...) {
  }
}

void PortEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  try {
    static_cast<Lv2UiInstance*>(h)->PortEvent(port, size, format, buffer);
  } catch (...) {
  }
}

int Idle(LV2UI_Handle h) {
  try {
    return static_cast<Lv2UiInstance*>(h)->Idle();
  } catch (...) {
    // Non-zero tells the host that the UI has closed, so it stops calling idle after an exception.
    return 1;
  }
}

const void* ExtensionData(const char* uri) {
  // Static because the host keeps using the returned pointer after this call.
  static const LV2UI_Idle_Interface idle = {Idle};
  return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &idle : nullptr;
}

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  struct Table {
    std::vector<std::string> uris;
    std::vector<LV2UI_Descriptor> descriptors;
  };
  static const Table table = [] {
    Table t;
    for (int32_t i = 0; i < Lv2PluginCount(); ++i)
      if (const Lv2PluginDefinition* def = Lv2PluginAt(i); def && def->createUi)
        t.uris.push_back(std::string(def->uri) + "#ui");
    // A second pass, since c_str() pointers taken while uris still grows could dangle when the
    // strings move. Returning the table keeps the vector's elements in place.
    for (const std::string& uri : t.uris)
      t.descriptors.push_back({uri.c_str(), Instantiate, Cleanup, PortEvent, ExtensionData});
    return t;
  }();
  // Indices count only plug-ins with an editor: of three where the second has none, 0 and 1 give
  // descriptors and 2 gives null, which ends the host's enumeration.
  return index < table.descriptors.size() ? &table.descriptors[index] : nullptr;
}
