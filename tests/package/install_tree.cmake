# cmake -DBUILD_DIR=... -DPREFIX=... [-DCONFIG=...] -P install_tree.cmake
# Installs the build into PREFIX afresh.
file(REMOVE_RECURSE ${PREFIX})
set(config)
if(CONFIG)
  set(config --config ${CONFIG})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} ${config}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${PREFIX} failed: ${status}")
endif()
foreach(file include/tarnex.h include/tarnex/fit.h)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "${file} is not installed")
  endif()
endforeach()
message(STATUS "installed into ${PREFIX}")
