// What the plug-in supplies to the module's factory: its class identity and
// the one function that constructs it. The plug-in (plugin/) defines both;
// the factory (Vst3Module.cpp) calls them.
#pragma once

#include <cstdint>

class IVst3Plugin;

struct Vst3ClassIdentity {
  unsigned char classId[16];
  const char* name;           // class name, also the effect name
  const char* vendor;         // factory vendor
  const char* url;            // factory web address
  const char* email;          // factory e-mail address
  const char* subCategories;  // e.g. "Fx|Dynamics"
  const char* version;        // e.g. "1.0.1"
};

// [main thread, under the module's construction lock] a new plug-in object
// with a reference count of 1; may throw.
IVst3Plugin* ConstructPluginObject();
const Vst3ClassIdentity& PluginClassIdentity();

// [any thread] builds one plug-in object under the module-wide lock; the
// lock is released on every path, an exception passes to the caller.
IVst3Plugin* ConstructPlugin();
