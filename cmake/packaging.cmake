# The packages: `cpack -G DEB` and `cpack -G TGZ` in a build folder (after building it) give
# a Debian package and an archive holding veld and savf, the error-log module in its folder,
# the man pages, the copyright file and the changelog, laid out as `cmake --install` lays them
# out; on Windows `cpack -G ZIP` the ZIP for Windows users.

# Who makes the package: its Maintainer field and the signature of its changelog's entries. A
# build without one packages all the same, under an address that cannot be written to (and
# that lintian reports), and cpack says so.
set(VELD_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian package, a name and <e-mail address>: \"Ada Lovelace <ada@example.org>\"")
set(veld_placeholder_maintainer "the veld authors <veld@invalid>")
if(VELD_PACKAGE_MAINTAINER STREQUAL "")
  set(veld_maintainer ${veld_placeholder_maintainer})
elseif(VELD_PACKAGE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+>$")
  set(veld_maintainer ${VELD_PACKAGE_MAINTAINER})
else()
  message(FATAL_ERROR "VELD_PACKAGE_MAINTAINER is a name and an address in angle brackets "
                      "(\"Ada Lovelace <ada@example.org>\"), not '${VELD_PACKAGE_MAINTAINER}'")
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the veld authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
  "veld NAME reads the IBM i save file NAME.SAV (fixed 528-byte records, copied
from the system byte for byte) and writes the listing name.inf beside it: one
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
members as UTF-8 files. veld.exe NAME reads the save file NAME.SAV and writes the listing name.inf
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

# The Debian changelog of a native package, from CHANGES.md.
if(VELD_WITH_DEBIAN_PACKAGE)
  veld_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGES.md ${PROJECT_BINARY_DIR}/docs/changelog
                        "${veld_maintainer}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGES.md)
  veld_gzip(${PROJECT_BINARY_DIR}/docs/changelog)
  install(FILES ${PROJECT_BINARY_DIR}/docs/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${veld_maintainer})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # veld_X.Y.Z_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The Depends (from dpkg-shlibdeps), the sections taken out of the programs, lintian's override
# and the word on a placeholder maintainer or a build without hardening come from
# package_staging.cmake, run by cpack on the staged files of each package. CPack's own search
# for the dependencies is off, as it would add maintainer scripts that run ldconfig.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
if(VELD_WITH_DEBIAN_PACKAGE)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staging.cmake)
  set(CPACK_VELD_OBJCOPY ${CMAKE_OBJCOPY})
  set(CPACK_VELD_PLACEHOLDER_MAINTAINER ${veld_placeholder_maintainer})
  set(CPACK_VELD_HARDEN ${VELD_HARDEN})
endif()

include(CPack)
