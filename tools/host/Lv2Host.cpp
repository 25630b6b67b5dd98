/*
 * Loads one LV2 plug-in from a bundle through lilv, runs it, and opens its X11 editor by loading
 * the UI binary directly. Load reads the port metadata, builds the feature list, instantiates, and
 * connects each non-audio port to a float in `values`, so Control, LoadPreset and the running
 * plug-in share that memory. Audio buffers come from ConnectAudio and must be in place before Run,
 * which belongs between Activate and Deactivate. The editor borrows the plug-in's URID map, so the
 * plug-in must outlive it; control writes from the editor are recorded, not passed on.
 */
#include "tools/host/Lv2Host.h"

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/presets/presets.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>

namespace Host {

namespace {

// Owns a node made by the caller.
struct Node {
  LilvNode* node;
  explicit Node(LilvNode* n) : node(n) {}
  ~Node() { lilv_node_free(node); }
  // A copy would free the same node twice.
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  operator const LilvNode*() const { return node; }
};

// Gives an empty string for a null node and for nodes that are neither URI nor string, such as
// numbers or blank nodes.
std::string Text(const LilvNode* n) {
  return n && (lilv_node_is_uri(n) || lilv_node_is_string(n)) ? lilv_node_as_string(n) : "";
}

}  // namespace

// Hands out IDs in order of first request: the first URI gets 1, the second 2, and a repeated URI
// gets its earlier ID. Counting starts at 1 because LV2 reserves 0 for "no URID".
LV2_URID Lv2Plugin::MapUri(LV2_URID_Map_Handle handle, const char* uri) {
  auto& uris = static_cast<Lv2Plugin*>(handle)->uris;
  const auto found = uris.find(uri);
  if (found != uris.end()) return found->second;
  const auto id = static_cast<LV2_URID>(uris.size() + 1);
  uris.emplace(uri, id);
  return id;
}

// Returns the plug-in instantiated but not activated, with audio ports still unconnected. On
// failure it returns null and writes the reason to `error`, which may be null.
std::unique_ptr<Lv2Plugin> Lv2Plugin::Load(const std::string& bundleDir, const std::string& uri,
                                           double sampleRate, int32_t maxBlock, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return std::unique_ptr<Lv2Plugin>();
  };
  std::unique_ptr<Lv2Plugin> p(new Lv2Plugin());
  p->world = lilv_world_new();
  std::string dir = bundleDir;
  // A bundle URI must end in a slash, or files relative to it resolve against the parent
  // directory: "/a/b.lv2" becomes "/a/b.lv2/".
  if (dir.empty() || dir.back() != '/') dir += '/';
  {
    Node bundle(lilv_new_file_uri(p->world, nullptr, dir.c_str()));
    lilv_world_load_specifications(p->world);
    lilv_world_load_bundle(p->world, bundle);
  }
  // The nodes are declared after `p`, so on an early return they are freed before its destructor
  // frees the world they came from.
  Node pluginUri(lilv_new_uri(p->world, uri.c_str()));
  p->plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(p->world), pluginUri);
  if (p->plugin == nullptr) return fail("no plug-in " + uri + " in " + bundleDir);

  Node unitNode(lilv_new_uri(p->world, LV2_UNITS__unit));
  Node designationNode(lilv_new_uri(p->world, LV2_CORE__designation));
  Node propertyNode(lilv_new_uri(p->world, LV2_CORE__portProperty));
  Node audioClass(lilv_new_uri(p->world, LV2_CORE__AudioPort));
  Node outputClass(lilv_new_uri(p->world, LV2_CORE__OutputPort));
  const uint32_t count = lilv_plugin_get_num_ports(p->plugin);
  p->ports.resize(count);
  // Sized once, before any port is connected: the instance keeps the addresses of these floats,
  // and a later reallocation would leave it with dangling pointers.
  p->values.assign(count, 0.0f);
  for (uint32_t i = 0; i < count; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(p->plugin, i);
    Lv2PortInfo& info = p->ports[i];
    info.symbol = Text(lilv_port_get_symbol(p->plugin, port));
    // Unlike the symbol, which the port owns, the name is a new node the caller has to free.
    LilvNode* name = lilv_port_get_name(p->plugin, port);
    info.name = Text(name);
    lilv_node_free(name);
    info.audio = lilv_port_is_a(p->plugin, port, audioClass);
    info.output = lilv_port_is_a(p->plugin, port, outputClass);
    // A bound the port doesn't declare stays null, and the matching field in `info` is left
    // untouched; freeing a null node is harmless.
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(p->plugin, port, &def, &min, &max);
    if (def) info.defaultValue = lilv_node_as_float(def);
    if (min) info.minimum = lilv_node_as_float(min);
    if (max) info.maximum = lilv_node_as_float(max);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    if (LilvNodes* units = lilv_port_get_value(p->plugin, port, unitNode)) {
      if (lilv_nodes_size(units) > 0) info.unit = Text(lilv_nodes_get_first(units));
      lilv_nodes_free(units);
    }
    if (LilvNodes* d = lilv_port_get_value(p->plugin, port, designationNode)) {
      if (lilv_nodes_size(d) > 0) info.designation = Text(lilv_nodes_get_first(d));
      lilv_nodes_free(d);
    }
    if (LilvNodes* props = lilv_port_get_value(p->plugin, port, propertyNode)) {
      LILV_FOREACH(nodes, it, props)
      info.properties.push_back(Text(lilv_nodes_get(props, it)));
      lilv_nodes_free(props);
    }
    if (LilvScalePoints* points = lilv_port_get_scale_points(p->plugin, port)) {
      LILV_FOREACH(scale_points, it, points) {
        const LilvScalePoint* sp = lilv_scale_points_get(points, it);
        info.scalePoints.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(sp)),
                                      Text(lilv_scale_point_get_label(sp)));
      }
      lilv_scale_points_free(points);
    }
    // Control ports start at their declared default, so the plug-in can run before anyone calls
    // Control.
    if (!info.audio) p->values[i] = info.defaultValue;
  }

  // The handle is the heap object's address, which stays the same when the unique_ptr is moved to
  // the caller.
  p->map.handle = p.get();
  p->map.map = MapUri;
  p->mapFeature = {LV2_URID__map, &p->map};
  p->features.push_back(&p->mapFeature);
  if (maxBlock > 0) {
    // The option holds a pointer, not a copy, so the value lives in a member rather than in the
    // parameter.
    p->maxBlockValue = maxBlock;
    p->options.push_back({LV2_OPTIONS_INSTANCE, 0, MapUri(p.get(), LV2_BUF_SIZE__maxBlockLength),
                          sizeof(int32_t), MapUri(p.get(), LV2_ATOM__Int), &p->maxBlockValue});
    // A zeroed entry ends the option array. It is pushed before data() is taken below, since
    // growing the vector could move the entries.
    p->options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    p->optionsFeature = {LV2_OPTIONS__options, p->options.data()};
    p->features.push_back(&p->optionsFeature);
  }
  // LV2 feature arrays end with a null pointer.
  p->features.push_back(nullptr);
  p->instance = lilv_plugin_instantiate(p->plugin, sampleRate, p->features.data());
  if (p->instance == nullptr) return fail("instantiate failed for " + uri);
  for (uint32_t i = 0; i < count; ++i)
    if (!p->ports[i].audio) lilv_instance_connect_port(p->instance, i, &p->values[i]);
  return p;
}

// The instance is deactivated if still active, then freed, and the world goes last because the
// plug-in's data belongs to it.
Lv2Plugin::~Lv2Plugin() {
  if (instance) {
    if (active) lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
  }
  if (world) lilv_world_free(world);
}

int32_t Lv2Plugin::PortIndex(const std::string& symbol) const {
  for (size_t i = 0; i < ports.size(); ++i)
    if (ports[i].symbol == symbol) return static_cast<int32_t>(i);
  return -1;
}

// The reference is the memory the port is connected to: a value written here is seen by the next
// Run, and an output port can be read here afterwards. Throws for an unknown symbol or an audio
// port.
float& Lv2Plugin::Control(const std::string& symbol) {
  const int32_t i = PortIndex(symbol);
  if (i < 0 || ports[static_cast<size_t>(i)].audio) throw std::invalid_argument("no control port " + symbol);
  return values[static_cast<size_t>(i)];
}

// The plug-in keeps the pointer, so the buffer must stay valid and hold at least as many samples
// as each later Run asks for.
void Lv2Plugin::ConnectAudio(const std::string& symbol, float* data) {
  const int32_t i = PortIndex(symbol);
  if (i < 0 || !ports[static_cast<size_t>(i)].audio) throw std::invalid_argument("no audio port " + symbol);
  lilv_instance_connect_port(instance, static_cast<uint32_t>(i), data);
}

void Lv2Plugin::Activate() {
  lilv_instance_activate(instance);
  // Tells the destructor whether it still has to deactivate.
  active = true;
}

void Lv2Plugin::Deactivate() {
  lilv_instance_deactivate(instance);
  active = false;
}

// When Load was given a maximum block length, `frames` must not exceed it, because the plug-in was
// told so at instantiation.
void Lv2Plugin::Run(uint32_t frames) { lilv_instance_run(instance, frames); }

std::vector<Lv2Preset> Lv2Plugin::Presets() const {
  std::vector<Lv2Preset> out;
  Node presetClass(lilv_new_uri(world, LV2_PRESETS__Preset));
  Node label(lilv_new_uri(world, LILV_NS_RDFS "label"));
  LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
  LILV_FOREACH(nodes, it, related) {
    const LilvNode* preset = lilv_nodes_get(related, it);
    // The label may sit in a separate file that the manifest only points to, so the preset's data
    // is loaded before the lookup. A preset without a label gets an empty name.
    lilv_world_load_resource(world, preset);
    LilvNode* name = lilv_world_get(world, preset, label, nullptr);
    out.push_back({Text(preset), Text(name)});
    lilv_node_free(name);
  }
  lilv_nodes_free(related);
  return out;
}

// The caller owns the returned state and must free it; null means none could be built from that
// URI.
LilvState* Lv2Plugin::PresetState(const std::string& presetUri) {
  Node preset(lilv_new_uri(world, presetUri.c_str()));
  lilv_world_load_resource(world, preset);
  return lilv_state_new_from_world(world, &map, preset);
}

// Reads the preset without touching the running instance or `values`. An unknown preset gives an
// empty map.
std::map<std::string, float> Lv2Plugin::PresetValues(const std::string& presetUri) {
  std::map<std::string, float> out;
  LilvState* state = PresetState(presetUri);
  if (state == nullptr) return out;
  struct Sink {
    std::map<std::string, float>* out;
    LV2_URID floatType;
  } sink{&out, MapUri(this, LV2_ATOM__Float)};
  lilv_state_emit_port_values(
      state,
      [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
        auto* s = static_cast<Sink*>(data);
        // The state was built with the same URID map, so type IDs can be compared directly. Values
        // of other types are skipped.
        if (type == s->floatType && size == sizeof(float))
          (*s->out)[symbol] = *static_cast<const float*>(value);
      },
      &sink);
  lilv_state_free(state);
  return out;
}

// Restores any state the plug-in itself handles and writes port values into `values`, where the
// connected ports pick them up on the next Run. Returns false if the preset yields no state.
bool Lv2Plugin::LoadPreset(const std::string& presetUri) {
  LilvState* state = PresetState(presetUri);
  if (state == nullptr) return false;
  struct Sink {
    Lv2Plugin* plug;
    LV2_URID floatType;
  } sink{this, MapUri(this, LV2_ATOM__Float)};
  lilv_state_restore(
      state, instance,
      [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
        auto* s = static_cast<Sink*>(data);
        const int32_t i = s->plug->PortIndex(symbol);
        // Symbols the plug-in doesn't have are ignored, so the other values still apply.
        if (i >= 0 && type == s->floatType && size == sizeof(float))
          s->plug->values[static_cast<size_t>(i)] = *static_cast<const float*>(value);
      },
      &sink, 0, nullptr);
  lilv_state_free(state);
  return true;
}

const LV2_Descriptor* Lv2Plugin::Descriptor() const { return lilv_instance_get_descriptor(instance); }
LV2_Handle Lv2Plugin::Handle() const { return lilv_instance_get_handle(instance); }

// `plug` must outlive the returned editor. Failures return null with the reason in `error`, and
// the half-built object's destructor closes whatever was opened.
std::unique_ptr<Lv2Ui> Lv2Ui::Open(const Lv2Plugin& plug, uint32_t parentWindow, bool offerTouch,
                                   std::string* error, float scaleFactor) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return std::unique_ptr<Lv2Ui>();
  };
  const LilvPlugin* plugin = plug.LilvHandle();
  LilvUIs* uis = lilv_plugin_get_uis(plugin);
  std::string uri, binary;
  LILV_FOREACH(uis, it, uis) {
    const LilvUI* ui = lilv_uis_get(uis, it);
    const LilvNodes* classes = lilv_ui_get_classes(ui);
    bool x11 = false;
    LILV_FOREACH(nodes, c, classes)
    x11 = x11 || Text(lilv_nodes_get(classes, c)) == LV2_UI__X11UI;
    if (!x11) continue;
    // URI and path are copied into strings because the UI collection is freed right after the
    // loop.
    uri = Text(lilv_ui_get_uri(ui));
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    binary = path ? path : "";
    lilv_free(path);
    break;
  }
  lilv_uis_free(uis);
  if (uri.empty() || binary.empty()) return fail("no ui:X11UI");

  std::unique_ptr<Lv2Ui> ui(new Lv2Ui());
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // binary's symbols from serving libraries loaded afterwards.
  ui->library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (ui->library == nullptr) return fail(std::string("dlopen: ") + dlerror());
  using Entry = const LV2UI_Descriptor* (*)(uint32_t);
  auto entry = reinterpret_cast<Entry>(dlsym(ui->library, "lv2ui_descriptor"));
  if (entry == nullptr) return fail("no lv2ui_descriptor in " + binary);
  // One binary may hold several UIs; the entry function is asked for index 0, 1, 2 and so on until
  // it returns null.
  for (uint32_t i = 0; const LV2UI_Descriptor* d = entry(i); ++i)
    if (uri == d->URI) ui->descriptor = d;
  if (ui->descriptor == nullptr) return fail("the UI binary has no " + uri);

  // The UI may call this from inside instantiate, so the callbacks are set up before that call.
  // They record the request, and 0 reports success.
  ui->resize = {ui.get(), [](LV2UI_Feature_Handle h, int w, int hgt) {
                  static_cast<Lv2Ui*>(h)->width = w;
                  static_cast<Lv2Ui*>(h)->height = hgt;
                  return 0;
                }};
  ui->touch = {ui.get(), [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                 static_cast<Lv2Ui*>(h)->touches.push_back({port, grabbed});
               }};
  // The window ID itself travels in the pointer-sized data field; it does not point to anything.
  ui->parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parentWindow))};
  ui->resizeFeature = {LV2_UI__resize, &ui->resize};
  ui->touchFeature = {LV2_UI__touch, &ui->touch};
  // Sharing the plug-in's map gives both sides the same number for the same URI.
  std::vector<const LV2_Feature*> features{plug.MapFeature(), &ui->parentFeature, &ui->resizeFeature};
  if (offerTouch) features.push_back(&ui->touchFeature);
  // A factor of zero or below leaves the options feature out, so the UI gets no scale from the
  // host.
  if (scaleFactor > 0.0f) {
    ui->scale = scaleFactor;
    const auto* map = static_cast<const LV2_URID_Map*>(plug.MapFeature()->data);
    ui->options[0] = {LV2_OPTIONS_INSTANCE,
                      0,
                      map->map(map->handle, LV2_UI__scaleFactor),
                      sizeof(float),
                      map->map(map->handle, LV2_ATOM__Float),
                      &ui->scale};
    ui->options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    ui->optionsFeature = {LV2_OPTIONS__options, ui->options};
    features.push_back(&ui->optionsFeature);
  }
  features.push_back(nullptr);
  LV2UI_Widget widget = nullptr;
  const LilvNode* bundle = lilv_plugin_get_bundle_uri(plugin);
  char* bundlePath = lilv_file_uri_parse(lilv_node_as_uri(bundle), nullptr);
  ui->handle = ui->descriptor->instantiate(
      ui->descriptor, lilv_node_as_uri(lilv_plugin_get_uri(plugin)), bundlePath,
      [](LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        // Format 0 means a plain float control value; writes in other formats are dropped.
        if (format == 0 && size == sizeof(float))
          static_cast<Lv2Ui*>(const_cast<void*>(c))
              ->writes.push_back({port, *static_cast<const float*>(buffer)});
      },
      ui.get(), &widget, features.data());
  lilv_free(bundlePath);
  if (ui->handle == nullptr) return fail("the UI refused to instantiate");
  // An X11 UI returns its window ID in the widget pointer, and the ID fits in 32 bits.
  ui->widget = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(widget));
  if (ui->descriptor->extension_data) ui->idle = ui->descriptor->extension_data(LV2_UI__idleInterface);
  return ui;
}

// Cleanup runs code inside the library, so it must come before dlclose. After a failed Open either
// member may be null.
Lv2Ui::~Lv2Ui() {
  if (handle) descriptor->cleanup(handle);
  if (library) dlclose(library);
}

// Without an idle interface this returns 1, the same nonzero answer a UI gives once it has been
// closed.
int Lv2Ui::Idle() { return idle ? static_cast<const LV2UI_Idle_Interface*>(idle)->idle(handle) : 1; }

// Sends one float to the UI as format 0. It does not change the plug-in's own port value, and a UI
// without port_event is skipped.
void Lv2Ui::PortEvent(uint32_t port, float value) {
  if (descriptor->port_event) descriptor->port_event(handle, port, sizeof value, 0, &value);
}

}  // namespace Host
