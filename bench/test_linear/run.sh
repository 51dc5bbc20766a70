#!/bin/sh
# Linear cost of long expressions, deeply nested groups and long integers.
# usage: bench/test_linear/run.sh [PATH-TO-TEST-BINARY] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../../build/test/test_utility}
rounds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/linear" "$here/linear.c"
"$work/linear" "$program" "$rounds"
