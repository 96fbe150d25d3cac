# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (gcc-mingw-w64-i686).
#   cmake -S . -B build/windows-i686 \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake \
#         -DBUILD_TESTING=OFF -DTARNEX_BUILD_TOOLS=OFF
set(TARNEX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Doubles are computed in SSE2 registers, as on 64-bit Windows and on Linux,
# not in the x87 unit's wider ones: each result is rounded to double where the
# code stores it, whatever the optimiser keeps in registers, and the 32-bit DLL
# computes what the 64-bit one does. long double stays the x87 80-bit type.
# Needs a processor with SSE2, as every Windows since 8 does.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
