# Shared part of the two Windows cross toolchains: Debian's mingw-w64 compilers
# (posix thread model, so std::thread and std::mutex work) for ORU_MINGW_TRIPLET,
# and test programs run under Wine (ORU_WINE_KIND win32 or win64) through
# tools/wine-run.sh with a private prefix inside the build folder.
set(CMAKE_SYSTEM_NAME Windows)

find_program(ORU_MINGW_CXX ${ORU_MINGW_TRIPLET}-g++-posix)
if(NOT ORU_MINGW_CXX)
  message(FATAL_ERROR "${ORU_MINGW_TRIPLET}-g++-posix not found; run: bash tools/setup.sh all")
endif()

set(CMAKE_C_COMPILER ${ORU_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORU_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORU_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORU_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

get_filename_component(_oru_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_oru_root}/tools/wine-run.sh;${ORU_WINE_KIND};${CMAKE_BINARY_DIR}/wine/prefix")
