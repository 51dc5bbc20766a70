#!/usr/bin/env bash
# Unpacks every package of a build and runs hardening-check on each ELF file
# it ships: PIE (shared objects are position-independent by nature and
# reported as such), stack protector, fortified functions, read-only
# relocations and immediate binding must all be found. Control-flow
# protection is not asked for: Debian 12's dpkg-buildflags does not offer it.
#   check-hardening.sh DEB_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

dir=$1
make_work
shopt -s nullglob
debs=("$dir"/*.deb)
((${#debs[@]} > 0)) || die "no .deb in $dir"
elves=()
for deb in "${debs[@]}"; do
	[[ $(basename "$deb") != *-dbgsym_* ]] || continue
	root=$work/$(basename "$deb" .deb)
	dpkg-deb -x "$deb" "$root"
	while IFS= read -r -d '' path; do
		file -b "$path" | grep -q '^ELF' && elves+=("$path")
	done < <(find "$root" -type f -print0)
done
((${#elves[@]} >= 3)) || die "found only ${#elves[@]} ELF files in the packages"
for elf in "${elves[@]}"; do
	out=$(hardening-check --nocfprotection "$elf" 2>&1) || status=1
	echo "${out//$work\//}"
	for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
		"Read-only relocations" "Immediate binding"; do
		line=$(grep -F " $feature:" <<<"$out" || true)
		case $line in
		*": yes"* | *"Position Independent Executable: no, regular shared library (ignored)"*) ;;
		*)
			fail "${elf#"$work"/}: ${line:-no $feature line}"
			;;
		esac
	done
done
finish "hardening-check: all ${#elves[@]} ELF files pass"
