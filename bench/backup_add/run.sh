#!/usr/bin/env bash
# Runs the backup-add benchmark inside the sandbox: bench/backup_add/run.sh [BUILD_DIR] [ROUNDS]
# (BUILD_DIR defaults to build/; the orvex binary may be named instead). The test files (up to
# 4 GiB) are made in BUILD_DIR, on disk, and removed afterwards.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
if [[ -d $build ]]; then
	orvex=$build/orvex/orvex
else
	orvex=$build
	build=$(dirname "$(realpath "$orvex")")
fi
build=$(realpath "$build")
case $build/ in
"$top"/*) ;;
*) echo "run.sh: the build folder must lie inside $top (the sandbox sees only that)" >&2; exit 2 ;;
esac
exec "$top/scripts/sandbox" -- python3 "$here/bench.py" "$(realpath "$orvex")" "$build" "${@:2}"
