#!/usr/bin/env bash
# Checks that the benchmark configures, builds and runs one short benchmark,
# with whichever peer libraries this machine has (none need be installed).
# It measures nothing; the speed figures come from running the benchmark by
# hand (bench/README.md). Skipped when Google Benchmark is not installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q 'install ok installed'; then
  echo "bench-build: skipped, Google Benchmark (libbenchmark-dev) is not installed"
  exit 0
fi
build_dir=${TARNEX_BENCH_BUILD_DIR:-build-bench}
werror=(${TARNEX_WARNINGS_AS_ERRORS:+-DTARNEX_WARNINGS_AS_ERRORS=$TARNEX_WARNINGS_AS_ERRORS})
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEX_BUILD_BENCH=ON \
      -DBUILD_TESTING=OFF -DTARNEX_BUILD_TOOLS=OFF "${werror[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target tarnex_bench tarnex_expression_bench
if ! output=$("$build_dir/bench/tarnex_bench" --benchmark_filter='^floor/line$' \
                 --benchmark_min_time=0.001 --benchmark_repetitions=1 2>&1); then
  echo "$output"
  exit 1
fi
if ! output=$("$build_dir/bench/tarnex_expression_bench" --benchmark_filter='^pass/.*/exp2$' \
                 --benchmark_min_time=0.001 --benchmark_repetitions=1 2>&1); then
  echo "$output"
  exit 1
fi
echo "bench-build: the benchmarks build and run"
