#!/usr/bin/env bash
# Every fuzz target for a bounded time ($TARNEX_FUZZ_SECONDS, 60 by default)
# under the sanitizers; fails on any finding (see scripts/fuzz).
set -euo pipefail
exec bash "$(dirname "$0")/../fuzz" "${TARNEX_FUZZ_SECONDS:-60}"
