# The packages: `cpack -G DEB` and `cpack -G TGZ` in a build folder (after building it) give
# a Debian package and an archive holding veld and savf, the error-log module in its folder,
# the man pages and the copyright file, laid out as `cmake --install` lays them out; on Windows
# `cpack -G ZIP` the ZIP for Windows users.
set(VELD_PACKAGE_MAINTAINER "the veld authors <veld@invalid>"
    CACHE STRING "Maintainer field of the Debian package: a name and <e-mail address>")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the veld authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
  "veld NAME reads the IBM i save file NAME.SAV (fixed 528-byte records, copied
from the system byte for byte) and writes the listing NAME.INF beside it: one
line for each saved object, its two code bytes in hexadecimal and its name
translated from EBCDIC, as DOS text in code page 865. File errors go to an
error log kept by a small module installed with the tool. The package also
holds savf, which tells what a save file holds and whether it is whole.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# What the host makes (cmake/hosts.cmake). Windows: `cpack -G ZIP` gives veld-VERSION-win64.zip,
# which unpacks to the folder veld-VERSION-win64 holding bin/veld.exe, bin/savf.exe and
# bin/errlogd.dll (found there, beside the programs), all stripped, README.txt for Windows users,
# the news, the licence and the sample save file DEMOLIB.SAV.
set(CPACK_GENERATOR ${VELD_PACKAGE_GENERATOR})
set(CPACK_STRIP_FILES ${VELD_PACKAGE_STRIP})
set(CPACK_SYSTEM_NAME ${VELD_PACKAGE_SYSTEM_NAME})
# A host whose package says something else.
set(veld_package_description_win32
  "savf.exe tells what an IBM i save file holds, checks that it is whole and writes its source
members as UTF-8 files. veld.exe NAME reads the save file NAME.SAV and writes the listing NAME.INF
beside it, as DOS text in code page 865; file errors go to an error log kept by errlogd.dll
beside veld.exe.")
if(DEFINED veld_package_description_${VELD_HOST})
  set(CPACK_PACKAGE_DESCRIPTION "${veld_package_description_${VELD_HOST}}")
endif()
set(CPACK_SOURCE_GENERATOR "")

# The README for Windows users, under the name they look for.
if(VELD_WINDOWS_README)
  configure_file(${PROJECT_SOURCE_DIR}/${VELD_WINDOWS_README} ${PROJECT_BINARY_DIR}/README.txt @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION ${VELD_DOC_DESTINATION})
endif()
# A sample save file to try both programs on: a library save with Danish sources, compressed,
# made by mksavf (run under the emulator in a cross build). A cross build that cannot run it
# goes without.
if(VELD_PACKAGE_SAMPLE AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR))
  set(veld_sample ${PROJECT_BINARY_DIR}/package-sample/DEMOLIB.SAV)
  add_custom_command(OUTPUT ${veld_sample}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/package-sample
    COMMAND mksavf --preset library-lz -o ${VELD_RUN_PATH_PREFIX}${veld_sample}
    DEPENDS mksavf
    COMMENT "Making the sample save file DEMOLIB.SAV"
    VERBATIM)
  add_custom_target(package_sample ALL DEPENDS ${veld_sample})
  install(FILES ${veld_sample} DESTINATION .)
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELD_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the dependencies, from dpkg-shlibdeps
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # veld_X.Y.Z_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

include(CPack)
