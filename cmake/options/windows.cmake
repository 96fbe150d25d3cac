# Builds for Windows (the mingw-w64 toolchains in cmake/toolchains/) build the
# host program of tarnex.dll and register its tests even when the GoogleTest
# suite, which mingw-w64 lacks, is off.
if(WIN32)
  option(TARNEX_BUILD_WINDOWS_HOST "Build the Windows host program and its tests" ON)
  if(TARNEX_BUILD_WINDOWS_HOST AND NOT TARNEX_TESTING)
    enable_testing()
  endif()
endif()
