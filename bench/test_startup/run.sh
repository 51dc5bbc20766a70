#!/bin/sh
# Start-up time of test against a floor program doing the same locale and catalogue set-up.
# usage: bench/test_startup/run.sh [PATH-TO-TEST-BINARY] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../../build/test/test_utility}
rounds=${2:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/floor" "$here/floor.c"
cc -O2 -o "$work/startup" "$here/startup.c"
"$work/startup" "$program" "$work/floor" "$rounds"
