#!/bin/sh
# The C2 port figures: strobes per flash byte against the protocol's own count.
# Usage: bench/c2port/run.sh [BUILD_DIR]   (default build/)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/build.sh"
bench_build "${1:-}" c2port_bench
"$build/bench/c2port_bench"
