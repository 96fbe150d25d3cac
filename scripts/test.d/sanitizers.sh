#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the whole test suite there, twice: with the default compiler (GCC,
# build-asan or $TARNEX_ASAN_BUILD_DIR) and with Clang 14, whose
# UndefinedBehaviorSanitizer also checks float-to-integer conversions that
# overflow (build-asan-clang or $TARNEX_ASAN_CLANG_BUILD_DIR). Any sanitizer
# report fails the test that raised it; lsan.supp names the leaks of libraries
# outside tarnex that the leak checker is not to report.
set -euo pipefail
cd "$(dirname "$0")/../.."
werror=(${TARNEX_WARNINGS_AS_ERRORS:+-DTARNEX_WARNINGS_AS_ERRORS=$TARNEX_WARNINGS_AS_ERRORS})
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Leaks of the rendering libraries that the tool's PNG and PDF plots load.
export LSAN_OPTIONS=suppressions=$PWD/scripts/test.d/lsan.supp:print_suppressions=0

run_suite() {  # BUILD_DIR [CMAKE_ARGUMENT...]
  local build_dir=$1
  shift
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEX_SANITIZE=ON \
        "${werror[@]}" "$@" >/dev/null
  cmake --build "$build_dir" -j "$(nproc)"
  ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
}

run_suite "${TARNEX_ASAN_BUILD_DIR:-build-asan}"
run_suite "${TARNEX_ASAN_CLANG_BUILD_DIR:-build-asan-clang}" \
          -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
