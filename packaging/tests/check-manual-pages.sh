#!/usr/bin/env bash
# Renders each manual page given (source or gzip-compressed) with groff and
# with man, every warning switched on; fails on any warning or error.
#   check-manual-pages.sh PAGE...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

for page in "$@"; do
	if [[ $page == *.gz ]]; then
		source_text=$(gzip -dc -- "$page")
	else
		source_text=$(cat -- "$page")
	fi

	for width in 80 200; do
		out=$(printf '%s\n' "$source_text" |
			groff -ww -man -Tutf8 -rLL=${width}n 2>&1 >/dev/null) || out+=" (groff failed)"
		if [[ -n $out ]]; then
			fail "groff -ww on $page (width $width):"
			printf '%s\n' "$out" >&2
		fi
	done

	out=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man --warnings -l -- "$page" 2>&1 >/dev/null) ||
		out+=" (man failed)"
	if [[ -n $out ]]; then
		fail "man --warnings on $page:"
		printf '%s\n' "$out" >&2
	fi

	rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man -l -- "$page" 2>/dev/null)
	for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' 'SEE ALSO'; do
		grep -qx -- "$section" <<<"$rendered" || fail "$page has no $section section"
	done
done
finish "$# manual pages render without warnings"
