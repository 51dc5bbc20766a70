#!/usr/bin/env bash
# Runs the install test (install-lifecycle.sh) in a fresh chroot of another
# release, made with mmdebstrap, against that release's dpkg, apt, dkms and
# kmod: the packages are the ones built for it (check-buildd.sh). The chroot
# gets the Essential packages, build-essential, dkms and man-db (no kernel
# headers or images: recommended packages stay out), the stand-in kernel's
# sources and the test scripts as copies. Needs root and the Debian archive:
# everything happens in a mount namespace of its own below a scratch
# directory that is removed afterwards; nothing of this machine changes.
# Without the archive it skips itself (status 77) and says why.
#   check-lifecycle-chroot.sh SUITE DEB_DIR COMMAND_WORDS SYMVERS
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
suite=$1 deb_dir=$2 words=$3 symvers=$4
mirror=http://deb.debian.org/debian
skip() {
	echo "SKIP: $*"
	exit 77
}

if [[ ${5:-} != --inside ]]; then
	[[ $(id -u) == 0 ]] || skip "needs root (mmdebstrap builds the chroot as root)"
	command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (scripts/setup.sh installs it)"
	curl -fsS --max-time 20 -o /dev/null "$mirror/dists/$suite/InRelease" ||
		skip "the Debian archive ($mirror) cannot be reached from here"
	shopt -s nullglob
	debs=("$deb_dir"/*.deb)
	((${#debs[@]} > 0)) || {
		echo "FAIL: $deb_dir holds no packages (check-buildd.sh $suite makes them)" >&2
		exit 1
	}
	work=$(mktemp -d)
	status=0
	start=$SECONDS
	unshare --mount --propagation private bash "${BASH_SOURCE[0]}" "$@" --inside "$work" || status=$?
	rm -rf --one-file-system "$work"
	echo "$suite: $((SECONDS - start)) s"
	exit $status
fi

work=$6
# What the test reads, copied: the packages, the command words, the test
# scripts and the stand-in kernel (its sources and its exports' list).
src=$work/src
mkdir -p "$src/debs" "$src/packaging" "$src/build/kernel/sim"
cp "$deb_dir"/*.deb "$src/debs/"
cp "$words" "$src/command_words.txt"
cp -r "$here" "$src/packaging/tests"
cp -r "$top/kernel" "$src/kernel"
cp "$symvers" "$src/build/kernel/sim/vmlinux.symvers"

echo "==> mmdebstrap --variant=buildd $suite with dkms, then install-lifecycle.sh"
mmdebstrap --variant=buildd --quiet --include=dkms,kmod,man-db,binutils \
	--customize-hook="cp -r $(printf %q "$src") \"\$1/src\"" \
	--customize-hook='chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 bash /src/packaging/tests/install-lifecycle.sh /src/debs /src/command_words.txt' \
	"$suite" "$work/root"
echo "$suite: the install test passed against $suite's dpkg, apt and dkms"
