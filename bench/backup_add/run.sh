#!/usr/bin/env bash
# Runs the backup-add benchmark inside the sandbox: bench/backup_add/run.sh [ORVEX] [SIZE_MIB] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
orvex=${1:-$top/build/orvex/orvex}
exec "$top/scripts/sandbox" -- python3 "$here/bench.py" "$(realpath "$orvex")" "${@:2}"
