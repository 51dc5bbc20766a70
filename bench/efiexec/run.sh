#!/bin/sh
# Builds and runs the efiexec load benchmark: a 64 MiB image with a large
# relocation table against a plain 64 MiB memcpy, in the same run.
# Usage: bench/efiexec/run.sh   (CC to choose the compiler, default cc)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
boot=$here/../../boot
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
${CC:-cc} -O2 -g -std=gnu11 -Wall -Wextra \
  -I"$boot/sim/include" -I"$boot/tools" -DGRUB_FILE='"loader/efi/efiexec"' \
  "$boot"/sim/*.c "$boot/tools/efiexec_view.c" "$here/efiexec_bench.c" \
  -o "$out/efiexec_bench"
"$out/efiexec_bench"
