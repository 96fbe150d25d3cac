# Fails unless every source folder includes only itself and the folders below
# it. The layers, from the ground up:
#   src/ground < src/text < src/expr (model expressions) < src/formula < src/models < src/fit
#   < src/library < src/api < tools/cli, bench and python/src,
# where the public headers are include/tarnex.h (the C interface, for the
# library and above) and include/tarnex/*.h (the C++ API, for src/api and
# above; include/tarnex/model.h, the model numbers, includes nothing and may be
# used from the ground up). The tool and the benchmarks use the public headers
# only. Run with -DSOURCE_DIR=<the source tree>.
cmake_minimum_required(VERSION 3.25)
set(layers ground text expr formula models fit library api)

set(violations)
# Every folder of src/ is one of the layers.
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${SOURCE_DIR}/src/${folder} AND NOT folder IN_LIST layers)
    list(APPEND violations "src/${folder} is no layer")
  endif()
endforeach()
function(check_folder folder allowed)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp
       ${SOURCE_DIR}/${folder}/*.c)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
      set(ok FALSE)
      foreach(pattern IN LISTS allowed)
        if(included MATCHES "${pattern}")
          set(ok TRUE)
          break()
        endif()
      endforeach()
      if(NOT ok)
        file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
        list(APPEND violations "${where} includes \"${included}\"")
        set(violations "${violations}" PARENT_SCOPE)
      endif()
    endforeach()
  endforeach()
endfunction()

set(below "^tarnex/model\\.h$")
foreach(layer IN LISTS layers)
  list(APPEND below "^${layer}/")
  if(layer STREQUAL "library")
    list(APPEND below "^tarnex\\.h$")
  elseif(layer STREQUAL "api")
    list(APPEND below "^tarnex/")
  endif()
  check_folder(src/${layer} "${below}")
endforeach()

# On top: written against the public headers alone.
check_folder(tools/cli "^cli/;^tarnex\\.h$;^tarnex/")
check_folder(bench "^[a-z_]+\\.h$;^peers/[a-z_]+\\.h$;^tarnex\\.h$;^tarnex/")
# The Python module sits on the C++ API alone (not on the C interface).
check_folder(python/src "^tarnex/;^bindings\\.h$")

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
message(STATUS "every folder includes only the folders below it")
