#!/bin/sh
# Transmit throughput of the dummy device in the kernel stand-in, 4 CPUs against 1,
# by per-thread CPU time (the target) and by wall clock.
# Usage: [PACKETS=10000000] [ROUNDS=10] bench/dummy_xmit/run.sh [BUILD_DIR]   (default build/)
# (PACKETS: per thread and round)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/build.sh"
bench_build "${1:-}" dummy_xmit_bench
exec "$build/bench/dummy_xmit_bench" "${PACKETS:-10000000}" "${ROUNDS:-10}"
