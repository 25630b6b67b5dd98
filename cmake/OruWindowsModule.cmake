# oru_windows_module(target PRODUCT name RC script [DEPENDS file...]): turns a
# shared library target into the product's Windows VST3 module: the file named
# by its identity (<name>_ModuleFileName, cmake/OruProduct.cmake) with no "lib"
# prefix, exactly the three exports of the module-definition file, and the
# resources of its script (manifest, version information, the editor's PNG
# pictures). DEPENDS lists what the script reads besides its #includes. The
# entry code itself (framework/vst3/ModuleEntryWin.cpp) comes with oru_vst3.
function(oru_windows_module target)
  cmake_parse_arguments(M "" "PRODUCT;RC" "DEPENDS" ${ARGN})
  set(gen ${CMAKE_BINARY_DIR}/generated/${M_PRODUCT})
  set(file_name ${${M_PRODUCT}_ModuleFileName})
  if(NOT file_name)
    message(FATAL_ERROR "oru_windows_module: no identity for ${M_PRODUCT} (oru_product_identity)")
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(arch x86)
  else()
    set(arch x64)
  endif()
  set(ORU_MODULE_FILE_NAME ${file_name})
  set(def ${gen}/Exports-${arch}.def)
  configure_file(${ORU_PRODUCT_TEMPLATES}/Exports-${arch}.def.in ${def} @ONLY)
  target_sources(${target} PRIVATE ${M_RC} ${def})
  # windres finds the files the script names relative to the project root,
  # the generated identity and version block through ${target}'s identity.
  set_property(SOURCE ${M_RC} APPEND PROPERTY OBJECT_DEPENDS
    ${M_DEPENDS} ${gen}/Identity.rc.h ${gen}/VersionInfo.rc)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${M_PRODUCT}_identity)
  string(REGEX MATCH "^[^.]+" base ${file_name})
  string(REGEX MATCH "\\.[^.]+$" suffix ${file_name})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "${suffix}" OUTPUT_NAME "${base}")
endfunction()

# oru_windows_pictures(target): the editor's PNG resources alone, for a test
# program that builds the editor from the static libraries (its own module
# then holds the pictures the editor looks up).
function(oru_windows_pictures target)
  set(rc ${PROJECT_SOURCE_DIR}/plugin/OruExpanderPictures.rc)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS
    ${PROJECT_SOURCE_DIR}/${OruExpander_BackgroundName}
    ${PROJECT_SOURCE_DIR}/${OruExpander_KnobName}
    ${PROJECT_SOURCE_DIR}/${OruExpander_Background2xName}
    ${PROJECT_SOURCE_DIR}/${OruExpander_Background3xName}
    ${PROJECT_SOURCE_DIR}/${OruExpander_Knob2xName}
    ${PROJECT_SOURCE_DIR}/${OruExpander_Knob3xName}
    ${CMAKE_BINARY_DIR}/generated/OruExpander/Identity.rc.h)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE OruExpander_identity)
endfunction()
