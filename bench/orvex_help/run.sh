#!/usr/bin/env bash
# Whole-process time of `orvex help` against a minimal C++ program that writes the same bytes,
# both measured in this run with hyperfine. Target: at most 1.5 times the anchor.
#   bench/orvex_help/run.sh [BUILD_DIR]     (default: build/)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:-$top/build}
orvex=$build/orvex/orvex
[ -x "$orvex" ] || { echo "$0: $orvex is not built" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "$0: hyperfine is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$orvex" help >"$work/help.txt"
python3 - "$work/help.txt" "$work/help_bytes.inc" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
literal = "".join("\\x%02x" % b for b in data)
open(sys.argv[2], "w").write('const char HELP[] = "%s";\n' % literal)
PY
c++ -O2 -std=c++20 -I"$work" "$here/anchor.cpp" -o "$work/anchor"
"$work/anchor" | cmp -s - "$work/help.txt" || { echo "$0: the anchor writes other bytes" >&2; exit 1; }
c++ -O2 -std=c++20 -I"$work" "$here/anchor_libc.cpp" -o "$work/anchor-libc"

# For the breakdown: the C-library floor again, but loading every shared library that orvex loads.
needed=$(readelf -d "$orvex" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/-l:\1/p' | tr '\n' ' ')
# shellcheck disable=SC2086
c++ -O2 -std=c++20 -I"$work" "$here/anchor_libc.cpp" -o "$work/anchor-with-libraries" \
	-Wl,--no-as-needed $needed

hyperfine --shell=none --warmup 100 --runs "${RUNS:-2000}" --output=pipe \
	--export-json "$work/result.json" \
	--command-name "orvex help" "$orvex help" \
	--command-name "anchor" "$work/anchor" \
	--command-name "libc floor" "$work/anchor-libc" \
	--command-name "anchor + orvex's libraries" "$work/anchor-with-libraries"

python3 - "$work/result.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
orvex, anchor = results["orvex help"]["mean"], results["anchor"]["mean"]
libraries = results["anchor + orvex's libraries"]["mean"]
floor = results["libc floor"]["mean"]
ratio = orvex / anchor
print(f"orvex help: {orvex * 1e3:.3f} ms, anchor: {anchor * 1e3:.3f} ms, "
      f"ratio {ratio:.2f} (target <= 1.50: {'met' if ratio <= 1.5 else 'MISSED'})")
print(f"against the libc-only floor ({floor * 1e3:.3f} ms): ratio {orvex / floor:.2f}")
print(f"breakdown: loading orvex's shared libraries costs "
      f"{(libraries - floor) * 1e3:.3f} ms, orvex's own start-up and work "
      f"{(orvex - libraries) * 1e3:.3f} ms")
PY
