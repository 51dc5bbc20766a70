#!/usr/bin/env bash
# Builds the Debian source package of this tree and every binary package with
# dpkg-buildpackage and leaves them in OUT_DIR: the .dsc with its tarball, the
# .deb files, and one .changes (with its .buildinfo) that lists them all. The build runs
# in a fresh copy of the tree's files (those git tracks or would track) below
# OUT_DIR, so the work tree stays clean; the copy is removed afterwards.
#   packaging/build-packages.sh OUT_DIR
set -euo pipefail

[[ $# == 1 ]] || {
	echo "usage: $0 OUT_DIR" >&2
	exit 2
}
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
source=$out/source/vantreos-$version
rm -rf "$out/source"
mkdir -p "$source"

# The files of the commit being built, with their changes in the work tree.
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
	git -C "$top" ls-files -z --cached --others --exclude-standard |
		while IFS= read -r -d '' path; do
			[[ -e $top/$path || -L $top/$path ]] && printf '%s\0' "$path"
		done |
		tar -C "$top" --null -T - -cf - | tar -C "$source" -xf -
else
	tar -C "$top" --exclude='./build' --exclude='./build-*' -cf - . | tar -C "$source" -xf -
fi

log=$out/build.log
# Debian's build machines install libboost-dev (Boost 1.74 on bookworm, 1.83 on
# trixie). A development machine set up by scripts/setup.sh has bookworm's newer
# Boost under its versioned name instead (scripts/debian-packages.txt), which
# conflicts with libboost-dev: the build dependencies are checked here with
# that package allowed in its place, and dpkg-buildpackage is told they hold.
# The buildd tests (packaging/tests/check-buildd.sh) install them as they stand.
boost=$(grep -xE 'libboost1\.[0-9]+-dev' "$top/scripts/debian-packages.txt" | head -n 1 || true)
depends=$(perl -MDpkg::Control::Info -e 'print Dpkg::Control::Info->new($ARGV[0])->get_source->{"Build-Depends"} // ""' \
	"$source/debian/control" | sed -E "s/(^|[ ,])libboost-dev([ ,]|$)/\1libboost-dev${boost:+ | $boost}\2/")
echo "==> dpkg-checkbuilddeps, dpkg-buildpackage in $source (log: $log)"
if ! (cd "$source" && dpkg-checkbuilddeps -d "$depends" &&
	DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}" dpkg-buildpackage -us -uc -d) >"$log" 2>&1; then
	tail -n 40 "$log" >&2
	if grep -q 'Unmet build dependencies' "$log"; then
		echo "build-packages: build dependencies are missing (scripts/setup.sh installs them)" >&2
	fi
	echo "build-packages: dpkg-buildpackage failed (whole log: $log)" >&2
	exit 1
fi
# dpkg-buildpackage writes its results beside the source tree.
results=(deb changes buildinfo dsc tar.xz)
for suffix in "${results[@]}"; do
	rm -f "$out"/*."$suffix"
	mv "$out"/source/*."$suffix" "$out"/
done
rm -rf "$out/source"
(cd "$out" && ls ./*.dsc ./*.deb ./*.changes)
