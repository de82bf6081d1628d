# The Wine prefix of a cross build for Windows, made once at configure time so that tests run
# in parallel do not all start by making it. It lives in the build folder (WINEPREFIX in the
# emulator command of the `windows` preset), and the build's tests never touch the user's own.
set(VELD_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
if(NOT EXISTS ${VELD_WINEPREFIX}/system.reg)
  find_program(VELD_WINEBOOT NAMES wineboot REQUIRED)
  message(STATUS "Making the Wine prefix ${VELD_WINEPREFIX}")
  # Without Mono and Gecko: the tests need neither, and their installers would ask.
  execute_process(
    COMMAND env WINEPREFIX=${VELD_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=d ${VELD_WINEBOOT} --init
    RESULT_VARIABLE wineboot_result OUTPUT_QUIET ERROR_QUIET)
  if(NOT wineboot_result EQUAL 0 OR NOT EXISTS ${VELD_WINEPREFIX}/system.reg)
    message(FATAL_ERROR "wineboot could not make ${VELD_WINEPREFIX} (${wineboot_result})")
  endif()
endif()
