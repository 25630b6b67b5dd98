# Cross build for 32-bit Windows; tests run under 32-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ORU_MINGW_TRIPLET i686-w64-mingw32)
set(ORU_WINE_KIND win32)
include(${CMAKE_CURRENT_LIST_DIR}/OruMingwToolchain.cmake)
