#!/bin/sh
# Transmit throughput of the dummy device in the kernel stand-in, 4 CPUs
# against 1. Builds the benchmark in its own build directory and runs it.
#   bench/dummy_xmit/run.sh [packets per thread per round] [rounds]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench-dummy}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target dummy_xmit_bench >/dev/null
exec "$build/kernel/tests/dummy/dummy_xmit_bench" "$@"
