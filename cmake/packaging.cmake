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
# holding bin/veld.exe, bin/errlogd.dll (found there, beside the program), the README, the news
# and the licence; no savf.
set(CPACK_GENERATOR ${VELD_PACKAGE_GENERATOR})
set(CPACK_STRIP_FILES ${VELD_PACKAGE_STRIP})
set(CPACK_SYSTEM_NAME ${VELD_PACKAGE_SYSTEM_NAME})
# A host whose package says something else (the ZIP has no savf).
set(veld_package_description_win32
  "veld NAME reads the IBM i save file NAME.SAV and writes the listing NAME.INF beside it, as
DOS text in code page 865. File errors go to an error log kept by errlogd.dll beside veld.exe.")
if(DEFINED veld_package_description_${VELD_HOST})
  set(CPACK_PACKAGE_DESCRIPTION "${veld_package_description_${VELD_HOST}}")
endif()
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELD_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the dependencies, from dpkg-shlibdeps
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # veld_X.Y.Z_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

include(CPack)
