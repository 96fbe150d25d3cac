# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (gcc-mingw-w64-i686).
#   cmake -S . -B build/windows-i686 \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake \
#         -DTARNEX_BUILD_TESTS=OFF -DTARNEX_BUILD_TOOLS=OFF
set(TARNEX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
