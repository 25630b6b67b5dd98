# Cross build for 64-bit Windows; tests run under 64-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ORU_MINGW_TRIPLET x86_64-w64-mingw32)
set(ORU_WINE_KIND win64)
include(${CMAKE_CURRENT_LIST_DIR}/OruMingwToolchain.cmake)
