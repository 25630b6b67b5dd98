// Linux entry points: the host calls ModuleEntry with the library's handle
// right after loading and ModuleExit before unloading. The handle stands in
// for the module handle Windows gives at load time.
#include "framework/vst3/ModuleEntry.h"

void* moduleHandle = nullptr;
void* moduleInstance = nullptr;

// [main thread]
extern "C" ORU_VST3_EXPORT bool ModuleEntry(void* libraryHandle) {
  moduleHandle = libraryHandle;
  moduleInstance = moduleHandle;
  return true;
}

// [main thread] factory and plug-in objects are left as they are.
extern "C" ORU_VST3_EXPORT bool ModuleExit() { return true; }
