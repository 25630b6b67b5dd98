// A module with exactly the faults the table check exists for: it imports a
// DLL that no Windows installation carries (zlib1.dll) and exports a symbol
// beyond the three entry points. The check must reject it.
#include <zlib.h>

extern "C" __declspec(dllexport) const char* StrayExport() { return zlibVersion(); }
extern "C" __declspec(dllexport) bool InitDll() { return true; }
