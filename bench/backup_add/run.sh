#!/usr/bin/env bash
# Runs the backup-add benchmark inside the sandbox: [ROUNDS=3] bench/backup_add/run.sh [BUILD_DIR]
# (BUILD_DIR defaults to build/). The test files (up to 4 GiB) are made in BUILD_DIR, on disk,
# and removed afterwards.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
. "$top/bench/build.sh"
case $(realpath -m "${1:-$top/build}")/ in
"$top"/*) ;;
*) echo "run.sh: the build folder must lie inside $top (the sandbox sees only that)" >&2; exit 2 ;;
esac
bench_build "${1:-}" orvex
orvex=$build/orvex/orvex
exec "$top/scripts/sandbox" -- python3 "$here/bench.py" "$orvex" "$build" "${ROUNDS:-3}"
