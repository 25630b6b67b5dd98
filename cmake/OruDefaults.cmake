# Compiler settings shared by every target of the project.
if(ORU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORU_FUZZ)
  # Coverage feedback and the sanitizers in every library the fuzz targets
  # reach; the targets themselves link libFuzzer (tests/fuzz).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(NOT WIN32 AND NOT ORU_SANITIZE)
  # Hardened as Debian builds its own packages: checked string and memory
  # calls (they need the optimiser), relocations read-only and bound at load.
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro,-z,now)
endif()

if(WIN32)
  # A module must import nothing but Windows' own DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # Hosts built with other compilers may enter with a 4-byte aligned stack.
    add_compile_options(-mstackrealign)
    # SSE2 arithmetic for doubles too, so flush-to-zero covers every sample.
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
  include(OruWindowsModule)
  if(CMAKE_CROSSCOMPILING)
    include(OruWindowsDeps)
  endif()
endif()

# oru_defaults(target): warnings on for our own code.
function(oru_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  target_compile_features(${target} PUBLIC cxx_std_17)
endfunction()
