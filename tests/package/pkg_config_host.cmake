# cmake -DPKG_CONFIG=... -DC_COMPILER=... -DPREFIX=<installed tree> -DLIBDIR=lib
#       -DVERSION=... -DSOURCE=c_host.c -DWORK=<dir> -P pkg_config_host.cmake
# Compiles a C host with nothing but `pkg-config --cflags --libs tarnex` from
# the installed tree, and runs it.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Only the installed tree's tarnex.pc.
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/${LIBDIR}/pkgconfig)
run("pkg-config --modversion tarnex" ${PKG_CONFIG} --modversion tarnex)
if(NOT out STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config gives version ${out}, the project is ${VERSION}")
endif()
run("pkg-config --cflags --libs tarnex" ${PKG_CONFIG} --cflags --libs tarnex)
set(flags "${out}")
message(STATUS "pkg-config --cflags --libs tarnex: ${flags}")
separate_arguments(flags UNIX_COMMAND "${flags}")

file(MAKE_DIRECTORY ${WORK})
run("compiling ${SOURCE}" ${C_COMPILER} -std=c99 -o ${WORK}/c_host ${SOURCE} ${flags} -lm)
set(ENV{LD_LIBRARY_PATH} ${PREFIX}/${LIBDIR})
run("c_host" ${WORK}/c_host)
message(STATUS "${out}")
