// The module's LV2 entry point: one descriptor per plug-in the module names,
// and the C callbacks that forward to Lv2Instance. None of them throws into
// the host: instantiate answers none on failure.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "framework/IPluginCore.h"
#include "framework/lv2/Lv2Instance.h"

namespace {

// bufsz:maxBlockLength from the host's options; the default without one.
int32_t AnnouncedMaxBlock(const LV2_Feature* const* features) {
  const LV2_URID_Map* map = nullptr;
  const LV2_Options_Option* options = nullptr;
  // The feature array ends with a null pointer, and a null array is taken as an empty one. The
  // order of the two features does not matter, since nothing is looked up until both have been
  // collected.
  for (const LV2_Feature* const* f = features; f && *f; ++f) {
    if (std::strcmp((*f)->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>((*f)->data);
    if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
      options = static_cast<const LV2_Options_Option*>((*f)->data);
  }
  // Option keys and types are URIDs, numbers that mean something only through this host's own map,
  // so options without a map cannot be read.
  if (map == nullptr || options == nullptr) return kLv2DefaultMaxBlock;
  const LV2_URID maxKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
  const LV2_URID longType = map->map(map->handle, LV2_ATOM__Long);
  // The option array ends with a zeroed entry; an entry with just one of key and value empty does
  // not end the walk.
  for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
    if (o->context != LV2_OPTIONS_INSTANCE || o->key != maxKey || o->value == nullptr) continue;
    int64_t v = 0;
    // Type and size must both match before the value is read through a cast pointer; an option of
    // any other type is passed over.
    if (o->type == intType && o->size == sizeof(int32_t))
      v = *static_cast<const int32_t*>(o->value);
    else if (o->type == longType && o->size == sizeof(int64_t))
      v = *static_cast<const int64_t*>(o->value);
    else
      continue;
    // The cap is applied in 64 bits, before narrowing: an announced 8589934592 gives 65536, where
    // a plain cast would leave 0. A value below 1 is ignored and the search goes on.
    if (v >= 1) return static_cast<int32_t>(std::min<int64_t>(v, kLv2LargestStretch));
  }
  return kLv2DefaultMaxBlock;
}

// Matches by URI text, because positions in the descriptor table differ from Lv2PluginAt's once a
// null definition has been skipped.
const Lv2PluginDefinition* DefinitionFor(const LV2_Descriptor* descriptor) {
  for (int32_t i = 0; i < Lv2PluginCount(); ++i) {
    const Lv2PluginDefinition* def = Lv2PluginAt(i);
    if (def && std::strcmp(def->uri, descriptor->URI) == 0) return def;
  }
  return nullptr;
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                       const LV2_Feature* const* features) {
  try {
    const Lv2PluginDefinition* def = DefinitionFor(descriptor);
    if (def == nullptr || !(std::isfinite(rate) && rate >= 1.0)) return nullptr;
    std::unique_ptr<IPluginCore> plug(def->create());
    if (!plug) return nullptr;
    // The host holds this raw pointer as its handle until Cleanup deletes it. If the constructor
    // throws, the plug-in is freed with its unique_ptr.
    return new Lv2Instance(*def, std::move(plug), rate, AnnouncedMaxBlock(features));
  } catch (...) {
    return nullptr;
  }
}

void ConnectPort(LV2_Handle h, uint32_t port, void* data) {
  static_cast<Lv2Instance*>(h)->Connect(port, data);
}

void Activate(LV2_Handle h) {
  try {
    static_cast<Lv2Instance*>(h)->Activate();
  } catch (...) {
  }
}

void Run(LV2_Handle h, uint32_t frames) { static_cast<Lv2Instance*>(h)->Run(frames); }

void Deactivate(LV2_Handle h) {
  try {
    static_cast<Lv2Instance*>(h)->Deactivate();
  } catch (...) {
  }
}

void Cleanup(LV2_Handle h) { delete static_cast<Lv2Instance*>(h); }

const void* ExtensionData(const char*) { return nullptr; }

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  // Built on the first call and never changed afterwards, so the addresses handed to the host stay
  // valid. An index past the end answers null, which ends the host's enumeration.
  static const std::vector<LV2_Descriptor> table = [] {
    std::vector<LV2_Descriptor> t;
    for (int32_t i = 0; i < Lv2PluginCount(); ++i)
      if (const Lv2PluginDefinition* def = Lv2PluginAt(i))
        t.push_back({def->uri, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData});
    return t;
  }();
  return index < table.size() ? &table[index] : nullptr;
}
