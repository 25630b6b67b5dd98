// Windows entry of the module: the loader's process-attach notification records
// the module's own instance handle, InitDll hands it on to the plug-in (its
// editor loads the bitmap resources through it), ExitDll leaves everything as it
// is. GetPluginFactory lives with the factory; the module-definition file
// exports these three under their plain names.
#include "framework/vst3/ModuleEntry.h"

#include <windows.h>

void* moduleHandle = nullptr;
void* moduleInstance = nullptr;

extern "C" {

// [any thread, under the loader lock] records the handle and nothing else:
// no allocation, no other module may be touched here.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) moduleHandle = instance;
  return TRUE;
}

// [main thread] called by the host right after loading the module.
ORU_VST3_EXPORT bool InitDll() noexcept {
  moduleInstance = moduleHandle;
  return true;
}

// [main thread] called by the host before unloading; factory and plug-in
// objects that are still alive stay as they are.
ORU_VST3_EXPORT bool ExitDll() noexcept { return true; }

}  // extern "C"
