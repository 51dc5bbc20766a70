#!/bin/sh
# The efiexec load benchmark inside real firmware (OVMF under QEMU, TCG):
# the 64 MiB image of bench/efiexec loaded by efiexec in the firmware host,
# against a copy of the same bytes with the same alignments (each part of
# the file to its place in the image, zeros for the rest: one read and one
# write of the image) in the same boot.
# Usage: bench/efiexec_firmware/run.sh [BUILD_DIR]   (default build/)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/build.sh"
bench_build "${1:-}" efiexec_firmware_host
runner="$build/boot/efiexec-firmware"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$top/bench/efiexec_firmware/make_image.py" "$work/image.efi"
"$runner" --bench --timeout 900 "$work/image.efi" > "$work/out" || {
  cat "$work/out" >&2
  exit 1
}
python3 - "$work/out" "$work/image.efi" "$top/boot/tests" <<'PY'
import hashlib, statistics, sys
sys.path.insert(0, sys.argv[3])
from firmware_test import Pe
load, copy, result = [], [], None
for line in open(sys.argv[1]):
    fields = dict(f.split("=") for f in line.split()[1:])
    if line.startswith("bench load="):
        load.append(int(fields["load"]))
        copy.append(int(fields["copy"]))
    elif line.startswith("bench base="):
        result = fields
if not load or not result:
    sys.exit("efiexec_firmware bench: the host printed no rounds:\n" + open(sys.argv[1]).read())
# The loaded image must be the file placed and relocated, or the figures mean nothing.
with open(sys.argv[2], "rb") as f:
    expected = hashlib.sha256(Pe(f.read()).place(int(result["base"], 16))).hexdigest()
if expected != result["sha256"]:
    sys.exit("efiexec_firmware bench: the loaded image is not the relocated file")
lm, cm = statistics.median(load), statistics.median(copy)
print(f"rounds: {len(load)} (TSC ticks inside the firmware)")
print(f"copy with the loader's layout (anchor): median {cm:.0f}, best {min(copy)}")
print(f"efiexec load: median {lm:.0f}, best {min(load)}")
print(f"ratio load / copy: {lm / cm:.2f} (median), {min(load) / min(copy):.2f} (best); "
      f"target <= 1.30 (median)")
sys.exit(0 if lm / cm <= 1.30 else 1)
PY
