#!/bin/sh
# Start-up time of test against a floor program doing the same locale and catalogue set-up.
# Usage: [ROUNDS=2000] bench/test_startup/run.sh [BUILD_DIR]   (default build/)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/build.sh"
bench_build "${1:-}" test_utility test_startup_bench test_startup_floor
"$build/bench/test_startup_bench" "$build/test/test_utility" "$build/bench/test_startup_floor" \
	"${ROUNDS:-2000}"
