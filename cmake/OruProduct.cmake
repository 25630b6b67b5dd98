# oru_product_identity(PRODUCT <name> HEADER <identity header>)
#
# A product's names, codes and resource numbers live in its identity header
# alone; its version is the project's (project(... VERSION ...)). This reads
# both and gives them to everything that is not C++:
#
#   <name>_<Key>            in the caller's scope, for every one-line
#                           `constexpr <type> k<Key> = "<text>";` or integer
#                           constant of the header (text without its quotes)
#   <name>_identity         an interface target whose include path holds the
#                           generated files below
#
# and writes, into ${CMAKE_BINARY_DIR}/generated/<name>/:
#
#   Version.h               the version for the C++ code (namespace <name>Version)
#   Identity.rc.h           the header's constants as ORU_ID_<KEY> macros, for
#                           resource scripts
#   VersionInfo.rc          the Windows version block
#
# A second product calls it with its own header of the same shape.
set(ORU_PRODUCT_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/product)

function(oru_product_identity)
  cmake_parse_arguments(P "" "PRODUCT;HEADER" "" ${ARGN})
  if(NOT P_PRODUCT OR NOT P_HEADER)
    message(FATAL_ERROR "oru_product_identity: PRODUCT and HEADER are required")
  endif()
  set(ORU_PRODUCT ${P_PRODUCT})
  set(gen ${CMAKE_BINARY_DIR}/generated/${P_PRODUCT})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${P_HEADER})

  # The header's plain constants.
  file(STRINGS ${P_HEADER} lines REGEX "^constexpr ")
  set(keys "")
  set(macros "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^constexpr [^=]* k([A-Za-z0-9]+) = (\"[^\"\\\\]*\"|0[xX][0-9A-Fa-f]+|-?[0-9]+);")
      set(key ${CMAKE_MATCH_1})
      set(literal ${CMAKE_MATCH_2})
      string(REGEX REPLACE "^\"(.*)\"$" "\\1" value "${literal}")
      string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" macro "${key}")
      string(TOUPPER "ORU_ID_${macro}" macro)
      string(APPEND macros "#define ${macro} ${literal}\n")
      set(${P_PRODUCT}_${key} "${value}" PARENT_SCOPE)
      set(id_${key} "${value}")
      list(APPEND keys ${key})
    endif()
  endforeach()
  # What the templates and the module's build need.
  foreach(key EffectName VendorName ModuleFileName ResourceLanguage)
    if(NOT key IN_LIST keys)
      message(FATAL_ERROR "${P_HEADER}: no one-line constant k${key}, which the build reads")
    endif()
  endforeach()
  set(ORU_ID_MACROS "${macros}")

  # The resource language: LANGUAGE statement parts and the version block's hex code.
  math(EXPR ORU_RC_LANGUAGE_PRIMARY "${id_ResourceLanguage} & 0x3FF" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR ORU_RC_LANGUAGE_SUB "${id_ResourceLanguage} >> 10" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR hex "${id_ResourceLanguage}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "000" hex "${hex}")
  string(REGEX MATCH "....$" hex "${hex}")
  string(TOUPPER "${hex}" ORU_RC_LANGUAGE_HEX)

  # The version: packed as major * 65536 + minor * 256 + patch for the C++
  # code, four 16-bit numbers for Windows.
  if(NOT PROJECT_VERSION)
    message(FATAL_ERROR "oru_product_identity: project() gives no VERSION")
  endif()
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(v "${PROJECT_VERSION_${part}}")
    if(v STREQUAL "")
      set(v 0)
    endif()
    set(ORU_VERSION_${part} ${v})
  endforeach()
  if(ORU_VERSION_MAJOR GREATER 32767 OR ORU_VERSION_MINOR GREATER 255 OR ORU_VERSION_PATCH GREATER 255
     OR ORU_VERSION_TWEAK GREATER 65535)
    message(FATAL_ERROR "version ${PROJECT_VERSION}: major up to 32767, minor and patch up to 255")
  endif()
  set(ORU_VERSION_TEXT "${PROJECT_VERSION}")

  configure_file(${ORU_PRODUCT_TEMPLATES}/Version.h.in ${gen}/Version.h @ONLY)
  configure_file(${ORU_PRODUCT_TEMPLATES}/Identity.rc.h.in ${gen}/Identity.rc.h @ONLY)
  configure_file(${ORU_PRODUCT_TEMPLATES}/VersionInfo.rc.in ${gen}/VersionInfo.rc @ONLY)

  add_library(${P_PRODUCT}_identity INTERFACE)
  target_include_directories(${P_PRODUCT}_identity INTERFACE ${CMAKE_BINARY_DIR}/generated)
endfunction()

# oru_product_pictures(HEADER <identity header> OUT <variable>)
#
# The editor pictures an identity header names, as "<id>;PNG;<file>;..." for
# every pair of one-line constants `k<Name>Id = <number>;` and
# `k<Name>Name = "<file>.png";` (files relative to the project root).
function(oru_product_pictures)
  cmake_parse_arguments(P "" "HEADER;OUT" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${P_HEADER})
  file(STRINGS ${P_HEADER} lines REGEX "^constexpr ")
  set(pictures "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^constexpr [^=]* k([A-Za-z0-9]+)Name = \"([^\"]+\\.png)\";")
      set(name ${CMAKE_MATCH_1})
      set(file ${CMAKE_MATCH_2})
      foreach(other IN LISTS lines)
        if(other MATCHES "^constexpr [^=]* k${name}Id = ([0-9]+);")
          list(APPEND pictures ${CMAKE_MATCH_1} PNG ${file})
        endif()
      endforeach()
    endif()
  endforeach()
  set(${P_OUT} ${pictures} PARENT_SCOPE)
endfunction()
