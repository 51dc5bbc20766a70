#!/bin/sh
# Memory and time of reading credentials files of every shape, 1 and 2 MiB.
# Usage: [ROUNDS=5] bench/credentials_read/run.sh [BUILD_DIR]   (default build/)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/build.sh"
bench_build "${1:-}" orvex orvex_network
exec python3 "$top/bench/credentials_read/bench.py" "$build/orvex/orvex" "${ROUNDS:-5}"
