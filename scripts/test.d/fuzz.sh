#!/usr/bin/env bash
# Every fuzz target for a bounded time under the sanitizers: CASE, TXTNUM, the
# C++ API's Fit() and the expression reader for $TARNEX_FUZZ_SECONDS (60 by
# default), FUNCS and MRQMIN, whose inputs are larger, for
# $TARNEX_FUZZ_LONG_SECONDS (150 by default); fails on any finding (see
# scripts/fuzz).
set -euo pipefail
fuzz="$(dirname "$0")/../fuzz"
bash "$fuzz" "${TARNEX_FUZZ_SECONDS:-60}" case txtnum fit expression
bash "$fuzz" "${TARNEX_FUZZ_LONG_SECONDS:-150}" funcs mrqmin
