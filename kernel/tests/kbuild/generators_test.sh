#!/bin/sh
# The modules build through the Kbuild stand-in with either of CMake's
# generators at full parallelism: a module's build waits for the ones it
# needs, and no rule refers to another directory's files.
#   generators_test.sh <repository root> <scratch dir> <generator> <jobs>
set -eu
root=$1
scratch=$2
generator=$3
jobs=$4

rm -rf "$scratch"
mkdir -p "$scratch"
cmake -S "$root" -B "$scratch/b" -G "$generator" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DVANTRE_WERROR=ON >"$scratch/configure.log" 2>&1 ||
	{ cat "$scratch/configure.log" >&2; echo "FAIL: configure ($generator)" >&2; exit 1; }
if ! cmake --build "$scratch/b" -j "$jobs" --target c2port_test c2port_layer_test \
	kernel_dummy_test kernel_ppidio_test >"$scratch/build.log" 2>&1; then
	tail -n 40 "$scratch/build.log" >&2
	echo "FAIL: build ($generator, -j$jobs)" >&2
	exit 1
fi
# What was linked loads: the core and a board driver that needs it.
"$scratch/b/kernel/tests/c2port/c2port_test" --gtest_filter='C2PortModule.*' >"$scratch/run.log" 2>&1 ||
	{ tail -n 40 "$scratch/run.log" >&2; echo "FAIL: c2port_test" >&2; exit 1; }
rm -rf "$scratch/b"
echo "ok: $generator -j$jobs"
