#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# in a build directory of its own (build-asan, or $TARNEX_ASAN_BUILD_DIR) and
# runs the whole test suite there. Any sanitizer report fails the test that
# raised it.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${TARNEX_ASAN_BUILD_DIR:-build-asan}
werror=(${TARNEX_WARNINGS_AS_ERRORS:+-DTARNEX_WARNINGS_AS_ERRORS=$TARNEX_WARNINGS_AS_ERRORS})
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEX_SANITIZE=ON "${werror[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
