# Third-party libraries for the Windows cross builds, linked statically so the
# modules import nothing but Windows' own DLLs: zlib from Debian's
# libz-mingw-w64-dev, libpng built once per build folder from Debian's source
# package that tools/setup.sh all downloads (tools/build-libpng-mingw.sh). find_package(PNG) then yields PNG::PNG.
if(NOT ORU_MINGW_TRIPLET)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(ORU_MINGW_TRIPLET i686-w64-mingw32)
  else()
    set(ORU_MINGW_TRIPLET x86_64-w64-mingw32)
  endif()
endif()
set(_oru_sysroot /usr/${ORU_MINGW_TRIPLET})
set(ORU_LIBPNG_PREFIX ${CMAKE_BINARY_DIR}/deps/libpng)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_oru_png_cflags "-mstackrealign -msse2 -mfpmath=sse")
else()
  set(_oru_png_cflags "")
endif()
if(NOT EXISTS ${ORU_LIBPNG_PREFIX}/lib/libpng16.a)
  message(STATUS "Building libpng for ${ORU_MINGW_TRIPLET}")
endif()
execute_process(
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../tools/build-libpng-mingw.sh
          ${ORU_MINGW_TRIPLET} ${ORU_LIBPNG_PREFIX} "${_oru_png_cflags}"
  RESULT_VARIABLE _oru_png_rc)
if(NOT _oru_png_rc EQUAL 0)
  message(FATAL_ERROR "libpng for ${ORU_MINGW_TRIPLET} could not be built; run: bash tools/setup.sh all")
endif()

# The import library libz.dll.a sits next to libz.a; name the static one.
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_INCLUDE_DIR ${_oru_sysroot}/include CACHE PATH "zlib headers")
set(ZLIB_LIBRARY ${_oru_sysroot}/lib/libz.a CACHE FILEPATH "static zlib")
set(PNG_PNG_INCLUDE_DIR ${ORU_LIBPNG_PREFIX}/include CACHE PATH "libpng headers")
set(PNG_LIBRARY ${ORU_LIBPNG_PREFIX}/lib/libpng16.a CACHE FILEPATH "static libpng")
list(APPEND CMAKE_FIND_ROOT_PATH ${ORU_LIBPNG_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${ORU_LIBPNG_PREFIX})
