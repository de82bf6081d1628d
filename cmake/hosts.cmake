# What builds on which host, decided here and nowhere else: the folders read the variables below
# and never ask which system they are built for. Included by the top CMakeLists.txt after
# GNUInstallDirs.
#
# VELD_HOST                     posix or win32: the host folder of platform/ (platform/posix,
#                               platform/win32) and the suffix of a folder's per-host lists
#                               (platform/CMakeLists.txt: veld_platform_${VELD_HOST}).
# VELD_HOST_DEFINITIONS         compile definitions of every file built for the host.
# VELD_WITH_SAVF                savf and what only it needs: the save-file reader of savfile/, the
#                               view library; their tests and fuzz targets (savf.exe on Windows).
# VELD_SAVF_MAIN, VELD_SAVF_LINK_OPTIONS
#                               savf's entry point: main (main.cpp) with the arguments in UTF-8 on
#                               Linux, wmain (wmain.cpp, linked with -municode) with them in UTF-16
#                               on Windows, so that any file name arrives whole.
# VELD_WITH_ICONV               the build machine's iconv for tests: the test converter of EBCDIC
#                               text over iconv (tests/support/iconv_text.h) and the tests that
#                               compare the built-in tables with it. No program uses iconv.
# VELD_WITH_CATALOGUE           savf index and savf find (catalogue/, its tests): where savf is built
#                               and SQLite (with FTS5) and Nettle are found; never for Windows, for
#                               which Debian has no SQLite. VELD_CATALOGUE_INCLUDE_DIRS and
#                               VELD_CATALOGUE_LIBRARIES: where they are.
# VELD_WITH_MAN_PAGES           the man pages and the Debian copyright file are installed.
# VELD_WITH_MODULE_DEFINITIONS  the error-log module's one export is named in errlogd.def, which
#                               every Windows linker reads, and a test reads it back from the DLL.
# VELD_MODULE_DIR               where the error-log module is installed: its own folder under
#                               the library folder, or beside veld.exe on Windows.
# VELD_MODULE_RELDIR            <libdir>/veld relative to the folder veld is installed in, as
#                               --help names it and the POSIX platform looks for it first.
# VELD_INSTALLED_MODULE_RELDIR  the installation's module folder as the tool finds it from its
#                               own folder: VELD_MODULE_RELDIR, or "." (the same folder) on Windows.
# VELD_DOC_FILES, VELD_DOC_DESTINATION
#                               the README and the news (the licence too on Windows, where the
#                               ZIP has no copyright file) and where they are installed: the
#                               documentation folder, or the top of the installation on Windows.
# VELD_WINDOWS_README           the README for Windows users (docs/README-windows.txt.in), installed
#                               as README.txt at the top of the ZIP in place of README.md; empty
#                               elsewhere.
# VELD_PACKAGE_SAMPLE           a sample save file at the top of the installation (DEMOLIB.SAV,
#                               made by mksavf at build time): in the ZIP for Windows users.
# VELD_RUN_PATH_PREFIX          what the build's programs see before a path of the build machine:
#                               "Z:" in a Windows build made elsewhere (run under Wine, which shows
#                               the build machine's files on drive Z:), else nothing.
# VELD_WITH_DEBIAN_PACKAGE      the Debian package's own parts: its changelog, the staging script
#                               that finds its dependencies, and the hardened ELF build (VELD_HARDEN).
# VELD_PACKAGE_GENERATOR, VELD_PACKAGE_SYSTEM_NAME, VELD_PACKAGE_STRIP
#                               what `cpack` makes (cmake/packaging.cmake).
#
# A Windows build whose programs run under Wine also gets its Wine prefix here
# (cmake/wine_prefix.cmake).
file(RELATIVE_PATH VELD_MODULE_RELDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/veld)

if(WIN32)
  set(VELD_HOST win32)
  # Windows 7 and later: LoadLibraryExW's LOAD_LIBRARY_SEARCH_* flags and the wide-character API.
  # 64-bit off_t, lseek and ftruncate in the C library's POSIX calls, as on Linux.
  set(VELD_HOST_DEFINITIONS _WIN32_WINNT=0x0601 WINVER=0x0601 _FILE_OFFSET_BITS=64)
  set(VELD_WITH_SAVF ON)
  set(VELD_SAVF_MAIN wmain.cpp)
  set(VELD_SAVF_LINK_OPTIONS -municode)
  set(VELD_WITH_ICONV OFF)  # MinGW-w64 has none
  set(VELD_WITH_MAN_PAGES OFF)
  set(VELD_WITH_MODULE_DEFINITIONS ON)
  set(VELD_MODULE_DIR ${CMAKE_INSTALL_BINDIR})
  set(VELD_INSTALLED_MODULE_RELDIR ".")
  set(VELD_DOC_FILES CHANGES.md LICENSE)
  set(VELD_DOC_DESTINATION .)
  set(VELD_WINDOWS_README docs/README-windows.txt.in)
  set(VELD_PACKAGE_SAMPLE ON)
  set(VELD_WITH_DEBIAN_PACKAGE OFF)
  set(VELD_PACKAGE_GENERATOR ZIP)
  set(VELD_PACKAGE_SYSTEM_NAME win64)
  set(VELD_PACKAGE_STRIP ON)  # with the toolchain's strip, which knows PE files
  set(VELD_WITH_CATALOGUE OFF)
else()
  set(VELD_HOST posix)
  set(VELD_HOST_DEFINITIONS "")
  set(VELD_WITH_SAVF ON)
  set(VELD_SAVF_MAIN main.cpp)
  set(VELD_SAVF_LINK_OPTIONS "")
  set(VELD_WITH_ICONV ON)
  set(VELD_WITH_MAN_PAGES ON)
  set(VELD_WITH_MODULE_DEFINITIONS OFF)
  set(VELD_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/veld)
  set(VELD_INSTALLED_MODULE_RELDIR ${VELD_MODULE_RELDIR})
  set(VELD_DOC_FILES README.md CHANGES.md)
  set(VELD_DOC_DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(VELD_WINDOWS_README "")
  set(VELD_PACKAGE_SAMPLE OFF)
  set(VELD_WITH_DEBIAN_PACKAGE ON)
  set(VELD_PACKAGE_GENERATOR DEB TGZ)
  set(VELD_PACKAGE_SYSTEM_NAME ${CMAKE_SYSTEM_NAME})  # cpack's own choice
  set(VELD_PACKAGE_STRIP ON)
endif()

# The catalogue's SQLite (libsqlite3-dev) and SHA-256 (Nettle, nettle-dev), linked from their
# static archives where the system has them, so that savf needs no library beyond the C and C++
# runtime and works from the .tar.gz wherever it is unpacked; else from the shared libraries.
if(VELD_WITH_SAVF AND NOT WIN32)
  find_path(VELD_SQLITE_INCLUDE_DIR sqlite3.h)
  find_path(VELD_NETTLE_INCLUDE_DIR nettle/sha2.h)
  find_library(VELD_SQLITE_LIBRARY NAMES libsqlite3.a sqlite3)
  find_library(VELD_NETTLE_LIBRARY NAMES libnettle.a nettle)
  if(VELD_SQLITE_INCLUDE_DIR AND VELD_NETTLE_INCLUDE_DIR AND VELD_SQLITE_LIBRARY AND VELD_NETTLE_LIBRARY)
    set(VELD_WITH_CATALOGUE ON)
    set(VELD_CATALOGUE_INCLUDE_DIRS ${VELD_SQLITE_INCLUDE_DIR} ${VELD_NETTLE_INCLUDE_DIR})
    set(VELD_CATALOGUE_LIBRARIES ${VELD_SQLITE_LIBRARY} ${VELD_NETTLE_LIBRARY} m)
  else()
    set(VELD_WITH_CATALOGUE OFF)
    message(STATUS "No SQLite 3 or no Nettle: savf is built without index and find")
  endif()
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(VELD_RUN_PATH_PREFIX "Z:")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    include(${CMAKE_CURRENT_LIST_DIR}/wine_prefix.cmake)
  endif()
else()
  set(VELD_RUN_PATH_PREFIX "")
endif()
