# TARNEX_FUZZ=ON (Clang only) builds the libFuzzer targets of fuzz/ and compiles
# everything with the coverage instrumentation that guides them. Combine it
# with TARNEX_SANITIZE=ON, as scripts/test.d/fuzz.sh does.
option(TARNEX_FUZZ "Build the libFuzzer targets (Clang only)" OFF)

# The fuzz targets: one per fuzz/<name>_fuzzer.cpp, seeds in fuzz/corpus/<name>/.
file(GLOB TARNEX_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*_fuzzer.cpp)
set(TARNEX_FUZZ_TARGETS)
foreach(source IN LISTS TARNEX_FUZZ_SOURCES)
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzzer$" "" name ${name})
  list(APPEND TARNEX_FUZZ_TARGETS ${name})
endforeach()

if(TARNEX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TARNEX_FUZZ needs Clang (libFuzzer); configure with CXX=clang++-14")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
