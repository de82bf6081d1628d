# GoogleTest built for the target from the build machine's sources (Debian's googletest
# package, /usr/src/googletest), for a cross build where no target GoogleTest is installed.
# Gives the same targets as find_package(GTest): GTest::gtest, GTest::gtest_main, GTest::gmock.
set(VELD_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
if(NOT EXISTS ${VELD_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${VELD_GOOGLETEST_SOURCE} (package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
# Its own sources are not held to this project's warnings.
add_subdirectory(${VELD_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(t gtest gtest_main gmock gmock_main)
  set_property(TARGET ${t} PROPERTY COMPILE_OPTIONS -w)
  if(NOT TARGET GTest::${t})  # newer GoogleTest makes these itself
    add_library(GTest::${t} ALIAS ${t})
  endif()
endforeach()
