#!/usr/bin/env bash
# Builds the C++ API tests with ThreadSanitizer (GCC, build-tsan or
# $TARNEX_TSAN_BUILD_DIR) and runs them, with many fits on several threads
# checked bit for bit against the same fits in one thread
# ($TARNEX_THREAD_FITS of them, 12000 by default). Any data race fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${TARNEX_TSAN_BUILD_DIR:-build-tsan}
werror=(${TARNEX_WARNINGS_AS_ERRORS:+-DTARNEX_WARNINGS_AS_ERRORS=$TARNEX_WARNINGS_AS_ERRORS})
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEX_SANITIZE_THREAD=ON \
      -DTARNEX_BUILD_TOOLS=OFF -DTARNEX_BUILD_BENCH=OFF "${werror[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target tarnex_api_tests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export TARNEX_THREAD_FITS=${TARNEX_THREAD_FITS:-12000}
started=$(date +%s)
"$build_dir/tests/api/tarnex_api_tests" --gtest_brief=1
echo "tsan: the API tests and $TARNEX_THREAD_FITS fits on 4 threads in $(( $(date +%s) - started )) s, no race"
