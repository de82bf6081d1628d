# Run by cpack for each package between staging its files and packing them
# (CPACK_PRE_BUILD_SCRIPTS, set in packaging.cmake), in the staging folder
# CPACK_TEMPORARY_DIRECTORY.
#  - Every package: the section .comment (the compiler's name and version, one line for each
#    object linked) is taken out of the programs and the module, as Debian's packaging does.
#  - The .deb: its Depends, found by dpkg-shlibdeps from the libraries those files need, and,
#    in a build with VELD_HARDEN, lintian's note on the one tag it then gives for a reason that
#    is not a fault; a word when the maintainer is the placeholder of a build given none, or
#    when the build is without the hardening flags.
# CPack finds the dependencies itself too (CPACK_DEBIAN_PACKAGE_SHLIBDEPS), but then also
# writes maintainer scripts that run ldconfig for any shared object under /usr/lib; the module
# is loaded by its path from its own folder, never found through ldconfig's cache, so the
# package has no maintainer scripts at all.
set(staging ${CPACK_TEMPORARY_DIRECTORY})

set(elf_files "")
file(GLOB_RECURSE files LIST_DIRECTORIES false ${staging}/*)
foreach(file IN LISTS files)
  if(NOT IS_SYMLINK ${file})
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files ${file})
    endif()
  endif()
endforeach()
if(elf_files STREQUAL "")
  message(FATAL_ERROR "package_staging.cmake: no program in ${staging}")
endif()

foreach(file IN LISTS elf_files)
  execute_process(COMMAND ${CPACK_VELD_OBJCOPY} --remove-section=.comment ${file}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

if(CPACK_GENERATOR STREQUAL "DEB")
  if(CPACK_DEBIAN_PACKAGE_MAINTAINER STREQUAL CPACK_VELD_PLACEHOLDER_MAINTAINER)
    message(NOTICE "CPack: the package's Maintainer, ${CPACK_DEBIAN_PACKAGE_MAINTAINER}, is a "
                   "placeholder: configure with -DVELD_PACKAGE_MAINTAINER=\"Your Name <you@example.org>\"")
  endif()
  if(NOT CPACK_VELD_HARDEN)
    message(NOTICE "CPack: the programs are built without Debian's hardening flags: configure "
                   "with -DVELD_HARDEN=ON for those of a Debian package")
  endif()

  find_program(dpkg_shlibdeps dpkg-shlibdeps REQUIRED)
  # dpkg-shlibdeps reads the package's debian/control: an empty one, at the top of the staged
  # files for the time it runs. It warns that the files are not where a Debian source package
  # stages them (debian/PACKAGE/); that one warning is dropped.
  file(WRITE ${staging}/debian/control "")
  execute_process(COMMAND env LC_ALL=C ${dpkg_shlibdeps} -O ${elf_files}
                  WORKING_DIRECTORY ${staging}
                  RESULT_VARIABLE status
                  OUTPUT_VARIABLE substvars OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE messages)
  file(REMOVE_RECURSE ${staging}/debian)
  string(REGEX REPLACE "[^\n]*warning: binaries to analyze should already be installed in their package's directory\n"
         "" messages "${messages}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "package_staging.cmake: dpkg-shlibdeps failed (${status}): ${messages}")
  endif()
  if(NOT messages STREQUAL "")
    message(NOTICE "${messages}")
  endif()
  if(NOT substvars MATCHES "^shlibs:Depends=(.+)$")
    message(FATAL_ERROR "package_staging.cmake: dpkg-shlibdeps gave no Depends: '${substvars}'")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${CMAKE_MATCH_1})

  # In a hardened build, the one override: veld has no call the C library could check for it
  # (the file says why).
  if(CPACK_VELD_HARDEN)
    foreach(file IN LISTS elf_files)
      if(file MATCHES "/bin/veld$")
        file(RELATIVE_PATH veld ${staging} ${file})
      endif()
    endforeach()
    file(WRITE ${staging}/usr/share/lintian/overrides/${CPACK_PACKAGE_NAME}
"# veld is built with _FORTIFY_SOURCE, but each of its calls that the C library could check
# (read, readlink) goes through the platform's table of system calls, which tests replace,
# and reaches the C library with a buffer whose size the compiler does not know there.
${CPACK_PACKAGE_NAME}: hardening-no-fortify-functions [${veld}]
")
  endif()
endif()
