#!/bin/sh
# Builds and runs the C2 port figures in a build directory of its own.
# Usage: bench/c2port/run.sh [build-dir]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-c2port-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target c2port_bench >/dev/null
"$build/kernel/tests/c2port/c2port_bench"
