#!/bin/sh
# The efiexec load benchmark: a 64 MiB image with a large relocation table against a plain
# 64 MiB memcpy, in the same run.
# Usage: bench/efiexec/run.sh [BUILD_DIR]   (default build/; CC as for any configure)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/build.sh"
bench_build "${1:-}" efiexec_bench
"$build/bench/efiexec_bench"
