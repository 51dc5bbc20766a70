#!/usr/bin/env bash
# Runs lintian over the .changes file of a package build, and so over every
# .deb it lists, with every tag shown (pedantic and info too) and overrides
# listed. Any tag that is not overridden fails the check: errors and warnings
# (lintian's --fail-on error,warning) and info and pedantic tags as well,
# which are fixed or overridden with a reason.
#   check-lintian.sh DEB_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

dir=$1
make_work
shopt -s nullglob
changes=("$dir"/*.changes)
((${#changes[@]} == 1)) || die "expected one .changes file in $dir, found ${#changes[@]}"
echo "==> lintian $(lintian --version) on $(basename "${changes[0]}")"
# Overridden tags are listed too ("O:"); with --show-overrides lintian counts
# them for --fail-on, so the tag lines are judged here instead: E, W, I, P
# and X are tags that are neither fixed nor overridden.
out=$work/lintian.out
rc=0
# lintian keeps its unpacked packages and databases in TMPDIR and leaves some behind.
TMPDIR=$work lintian --pedantic --display-info --display-experimental --show-overrides --tag-display-limit 0 \
	--fail-on none "${changes[0]}" >"$out" 2>"$work/lintian.err" || rc=$?
cat "$out"
# lintian warns on standard error when it runs as root; that line says nothing about the packages.
grep -v '^running with root privileges is not recommended!$' "$work/lintian.err" >&2 || true
((rc == 0)) || die "lintian itself failed (status $rc)"
# One override only an older lintian uses: bookworm's knows policy up to
# 4.6.2 and takes the current Standards-Version for a typo; a lintian that
# knows the current policy finds that override unused.
! grep -v -E '^I: [^ ]+ source: unused-override newer-standards-version ' "$out" | grep -q '^[EWIPX]: ' ||
	die "lintian reported the tags above"
echo "lintian: no tag outside the overrides"
