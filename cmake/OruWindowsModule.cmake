# oru_windows_module(target): turns a shared library target into the Windows
# VST3 module: the file OruExpander.vst3 with no "lib" prefix, exactly the three
# exports of the module-definition file, and the resources (manifest, version
# information, the editor's PNG pictures). The entry code itself
# (framework/vst3/ModuleEntryWin.cpp) comes with oru_vst3.
function(oru_windows_module target)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(def ${PROJECT_SOURCE_DIR}/plugin/OruExpander-x86.def)
  else()
    set(def ${PROJECT_SOURCE_DIR}/plugin/OruExpander-x64.def)
  endif()
  target_sources(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/plugin/OruExpander.rc
    ${def})
  # windres finds the files the script names relative to the project root.
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/plugin/OruExpander.rc APPEND PROPERTY
    OBJECT_DEPENDS
      ${PROJECT_SOURCE_DIR}/plugin/OruExpander.manifest
      ${PROJECT_SOURCE_DIR}/plugin/OruExpanderPictures.rc
      ${PROJECT_SOURCE_DIR}/resources/img/Background.png
      ${PROJECT_SOURCE_DIR}/resources/img/KNB02uni43.png)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".vst3" OUTPUT_NAME OruExpander)
endfunction()

# oru_windows_pictures(target): the editor's PNG resources alone, for a test
# program that builds the editor from the static libraries (its own module
# then holds the pictures the editor looks up).
function(oru_windows_pictures target)
  set(rc ${PROJECT_SOURCE_DIR}/plugin/OruExpanderPictures.rc)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS
    ${PROJECT_SOURCE_DIR}/resources/img/Background.png
    ${PROJECT_SOURCE_DIR}/resources/img/KNB02uni43.png)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
