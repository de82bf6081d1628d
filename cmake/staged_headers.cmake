# Header-only libraries of the build machine (/usr/include/nlohmann, /usr/include/CLI, ...) for
# a cross build, whose toolchain finds no package of the build machine and whose system headers
# -I/usr/include would shadow. veld_staged_headers(TARGET FOLDER...) makes an interface target
# whose users see only the named folders: links to them in a folder of the build tree, given to
# the compiler with -isystem so that their warnings stay theirs.
function(veld_staged_headers target)
  set(root ${PROJECT_BINARY_DIR}/staged-headers/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS ARGN)
    if(NOT IS_DIRECTORY /usr/include/${folder})
      message(FATAL_ERROR "/usr/include/${folder} is missing: install the package that holds it")
    endif()
    if(NOT EXISTS ${root}/${folder})
      file(CREATE_LINK /usr/include/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${root})
endfunction()

# veld_header_package(TARGET PACKAGE IMPORTED FOLDER...): an interface target for a header-only
# package: the package's own target (find_package) in a native build, the staged folders in a
# cross build.
function(veld_header_package target package imported)
  if(TARGET ${target})
    return()
  endif()
  if(CMAKE_CROSSCOMPILING)
    veld_staged_headers(${target} ${ARGN})
  else()
    find_package(${package} REQUIRED)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${imported})
  endif()
endfunction()
