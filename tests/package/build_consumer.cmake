# cmake -DMODE=package|subdirectory -DCONSUMER=<consumer source> -DWORK=<dir>
#       -DGENERATOR=... -DC_COMPILER=... -DCXX_COMPILER=... [-DBUILD_TYPE=...]
#       [-DPREFIX=<installed tree>] [-DTARNEX_SOURCE_DIR=<this tree>]
#       -P build_consumer.cmake
# Configures and builds the consumer project in WORK, then runs its two hosts.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
  message(STATUS "${what}: ok\n${out}")
endfunction()

if(NOT BUILD_TYPE)
  set(BUILD_TYPE RelWithDebInfo)
endif()
set(build ${WORK}/build)
file(REMOVE_RECURSE ${build})
set(options -DTARNEX_CONSUMER_MODE=${MODE} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
if(MODE STREQUAL "package")
  # Only the installed tree, not a package registry or the system.
  list(APPEND options -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                      -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
else()
  list(APPEND options -DTARNEX_SOURCE_DIR=${TARNEX_SOURCE_DIR})
endif()

cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
run("configure (${MODE})" ${CMAKE_COMMAND} -S ${CONSUMER} -B ${build} -G ${GENERATOR} ${options})
run("build (${MODE})" ${CMAKE_COMMAND} --build ${build} --config ${BUILD_TYPE} -j ${jobs})

foreach(host api_host c_host)
  set(program ${build}/${host})
  if(EXISTS ${build}/${BUILD_TYPE}/${host}${CMAKE_EXECUTABLE_SUFFIX})  # multi-config
    set(program ${build}/${BUILD_TYPE}/${host})
  endif()
  run("${host} (${MODE})" ${program})
endforeach()
