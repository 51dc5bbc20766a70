#!/usr/bin/env bash
# Whole-process time of `orvex help` against a minimal C++ program that writes the same bytes,
# both measured in this run with hyperfine. Target: at most 1.5 times the anchor.
#   [RUNS=2000] bench/orvex_help/run.sh [BUILD_DIR]     (default: build/)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
command -v hyperfine >/dev/null || { echo "$0: hyperfine is not installed" >&2; exit 1; }
. "$top/bench/build.sh"
bench_build "${1:-}" orvex orvex_help_anchor orvex_help_anchor_libc orvex_help_anchor_with_libraries
orvex=$build/orvex/orvex
bin=$build/bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$orvex" help | cmp -s - <("$bin/orvex_help_anchor") || { echo "$0: the anchor writes other bytes" >&2; exit 1; }

hyperfine --shell=none --warmup 100 --runs "${RUNS:-2000}" --output=pipe \
	--export-json "$work/result.json" \
	--command-name "orvex help" "$orvex help" \
	--command-name "anchor" "$bin/orvex_help_anchor" \
	--command-name "libc floor" "$bin/orvex_help_anchor_libc" \
	--command-name "anchor + orvex's libraries" "$bin/orvex_help_anchor_with_libraries"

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
