# Builds each probe of the layers and checks that exactly the upward includes fail.
# Usage: cmake -DBUILD_DIR=<build folder> -P CheckUpwardIncludes.cmake
function(expect_build target should_build)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(should_build AND NOT result EQUAL 0)
    message(FATAL_ERROR "${target} should build but does not")
  elseif(NOT should_build AND result EQUAL 0)
    message(FATAL_ERROR "${target} builds although it includes a higher layer")
  endif()
  message(STATUS "${target}: as expected")
endfunction()
expect_build(layer_probe_core_includes_platform TRUE)
expect_build(layer_probe_core_includes_ui FALSE)
expect_build(layer_probe_platform_includes_core FALSE)
