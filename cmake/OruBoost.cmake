# Boost's smart pointers are header-only. Cross builds must not see the host's
# /usr/include (glibc headers), so they get a folder holding only a link to boost/.
find_path(ORU_BOOST_ROOT boost/shared_array.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(CMAKE_CROSSCOMPILING)
  set(ORU_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/boost-include)
  file(MAKE_DIRECTORY ${ORU_BOOST_INCLUDE})
  file(CREATE_LINK ${ORU_BOOST_ROOT}/boost ${ORU_BOOST_INCLUDE}/boost SYMBOLIC)
else()
  set(ORU_BOOST_INCLUDE ${ORU_BOOST_ROOT})
endif()
add_library(oru_boost INTERFACE)
target_include_directories(oru_boost SYSTEM INTERFACE ${ORU_BOOST_INCLUDE})
