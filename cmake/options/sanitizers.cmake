# TARNEX_SANITIZE=ON builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer; TARNEX_SANITIZE_THREAD=ON with ThreadSanitizer
# (scripts/test.d/tsan.sh). The first report ends the program, so a test that
# trips a sanitizer fails.
option(TARNEX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TARNEX_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)

if(TARNEX_SANITIZE AND TARNEX_SANITIZE_THREAD)
  message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
endif()
if(TARNEX_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(TARNEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT TARNEX_FUZZ)
    # Clang links its sanitizer runtimes statically into executables and not at
    # all into shared libraries, which then fail --no-undefined. With the shared
    # runtimes everywhere, a program and the library it loads share one runtime.
    # libFuzzer wants the static runtime, so a fuzz build keeps it and builds
    # only its fuzz targets, not the shared library.
    add_link_options(-shared-libsan)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-runtime-dir
                    OUTPUT_VARIABLE TARNEX_SANITIZER_RUNTIME_DIR
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND CMAKE_BUILD_RPATH ${TARNEX_SANITIZER_RUNTIME_DIR})
  endif()
endif()
