#!/bin/sh
# Linear cost of long expressions, deeply nested groups and long integers.
# Usage: [ROUNDS=60] bench/test_linear/run.sh [BUILD_DIR]   (default build/)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/build.sh"
bench_build "${1:-}" test_utility test_linear_bench
"$build/bench/test_linear_bench" "$build/test/test_utility" "${ROUNDS:-60}"
