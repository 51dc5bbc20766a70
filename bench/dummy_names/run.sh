#!/bin/sh
# Load and unload time of the dummy module per doubling of its device count, up to 32768
# devices, each against the count before it (target: <= 2.2x per doubling).
# Usage: [ROUNDS=3] bench/dummy_names/run.sh [BUILD_DIR]   (default build/)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/build.sh"
bench_build "${1:-}" dummy_names_bench
exec "$build/bench/dummy_names_bench" "${ROUNDS:-3}"
