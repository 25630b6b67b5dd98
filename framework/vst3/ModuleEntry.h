// The module's own handle and the copy the plug-in hands to its editor, set by
// the platform's entry code (ModuleEntryLinux.cpp: ModuleEntry; Windows: the
// load notification and InitDll). ORU_VST3_EXPORT marks the few exports.
#pragma once

#if defined(_WIN32)
#define ORU_VST3_EXPORT
#else
#define ORU_VST3_EXPORT __attribute__((visibility("default")))
#endif

// The module's handle as the platform gives it (an HINSTANCE on Windows, the
// handle passed to ModuleEntry on Linux); none before the entry ran.
extern void* moduleHandle;
// Copy of moduleHandle made by the entry function; the editor loads its
// resources through it.
extern void* moduleInstance;
