# The native savf and mksavf that the tests of a cross build compare their programs with (the web
# page's browser tests, savf.exe under Wine), built for this machine in a folder of that build:
# cmake -DSOURCE=... -DBINARY=... -P native_tools.cmake
foreach(step
    "${CMAKE_COMMAND};-S;${SOURCE};-B;${BINARY};-G;Ninja;-DCMAKE_BUILD_TYPE=Release;-DBUILD_TESTING=OFF"
    "${CMAKE_COMMAND};--build;${BINARY};--target;savf;mksavf;-j;8")
  execute_process(COMMAND ${step} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the native tools could not be built")
  endif()
endforeach()
