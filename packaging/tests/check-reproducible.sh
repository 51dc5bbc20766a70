#!/usr/bin/env bash
# Builds the packages a second time, from a fresh copy of the same files in
# another directory and later than the first build, and compares the sha256
# sums of all .deb files with those of the first build: they must be the same
# bytes. Every file time inside them is clamped to SOURCE_DATE_EPOCH, the date
# of the newest debian/changelog entry.
#   check-reproducible.sh SOURCE_DIR FIRST_DEB_DIR SECOND_DEB_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

top=$1 first=$2 second=$3

shopt -s nullglob
first_debs=("$first"/*.deb)
((${#first_debs[@]} > 0)) || die "no .deb in $first"
# The second build starts at a later second than the first one's files.
newest=$(stat -c %Y "${first_debs[@]}" | sort -n | tail -1)
while (($(date +%s) <= newest)); do sleep 1; done
echo "==> second build, in $second"
"$top/packaging/build-packages.sh" "$second" >/dev/null

declare -A sum_first=() sum_second=()
while read -r sum name; do sum_first[$name]=$sum; done < <(cd "$first" && sha256sum -- *.deb)
while read -r sum name; do sum_second[$name]=$sum; done < <(cd "$second" && sha256sum -- *.deb)
echo "==> sha256: first build ($first), second build ($second)"
for name in $(printf '%s\n' "${!sum_first[@]}" "${!sum_second[@]}" | sort -u); do
	a=${sum_first[$name]:-missing} b=${sum_second[$name]:-missing}
	if [[ $a == "$b" ]]; then
		echo "same       $a  $name"
	else
		echo "different  $a  $b  $name"
		fail "$name differs between the two builds"
	fi
done

# tar lists times in the time zone TZ; as text they compare in time order.
epoch=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Timestamp)
clamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
for deb in "$second"/*.deb; do
	late=$(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time |
		awk -v clamp="$clamp" '$4 " " $5 > clamp { print $6 }' | head -3)
	[[ -z $late ]] || fail "$(basename "$deb") has files newer than SOURCE_DATE_EPOCH ($clamp): $(xargs <<<"$late")"
done

finish "reproducible: ${#first_debs[@]} packages, the same sha256 in both builds"
