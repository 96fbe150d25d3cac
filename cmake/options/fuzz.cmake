# TARNEX_FUZZ=ON (Clang only) builds the libFuzzer targets of fuzz/ and compiles
# everything with the coverage instrumentation that guides them. Combine it
# with TARNEX_SANITIZE=ON, as scripts/test.d/fuzz.sh does.
option(TARNEX_FUZZ "Build the libFuzzer targets (Clang only)" OFF)

# The fuzz targets: fuzz/<name>_fuzzer.cpp each, seeds in fuzz/corpus/<name>/.
set(TARNEX_FUZZ_TARGETS case expression fit funcs mrqmin txtnum)
# The targets that drive the C++ API (and the expression reader, part of it)
# rather than the library's routines.
set(TARNEX_FUZZ_API_TARGETS expression fit)

if(TARNEX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TARNEX_FUZZ needs Clang (libFuzzer); configure with CXX=clang++-14")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
