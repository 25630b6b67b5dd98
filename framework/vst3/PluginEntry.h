// What the plug-in supplies to the module's factory: its class identity and
// the one function that constructs it. The plug-in (plugin/) defines both;
// the factory (Vst3Module.cpp) calls them.
#pragma once

#include <cstdint>

class IVst3Plugin;

// Everything the factory announces; the binding types none of it itself.
struct Vst3ClassIdentity {
  unsigned char classId[16];
  const char* name;           // class name, also the effect name
  const char* vendor;         // factory vendor
  const char* url;            // factory web address
  const char* email;          // factory e-mail address
  int32_t factoryFlags;       // PFactoryInfo::FactoryFlags
  const char* category;       // e.g. "Audio Module Class"
  int32_t cardinality;        // e.g. kManyInstances
  uint32_t classFlags;        // ComponentFlags
  const char* subCategories;  // e.g. "Fx|Dynamics"
  const char* version;        // e.g. "1.0.1"
  const char* sdkVersion;     // e.g. "VST 3.6.0"
};

// [main thread, under the module's construction lock] a new plug-in object
// with a reference count of 1; may throw.
IVst3Plugin* ConstructPluginObject();
const Vst3ClassIdentity& PluginClassIdentity();

// [any thread] builds one plug-in object under the module-wide lock; the
// lock is released on every path, an exception passes to the caller.
IVst3Plugin* ConstructPlugin();
