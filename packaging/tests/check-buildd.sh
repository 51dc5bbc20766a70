#!/usr/bin/env bash
# Builds the source package from its .dsc as Debian's build daemons do: in a
# fresh buildd chroot of SUITE (mmdebstrap --variant=buildd: the Essential
# packages and build-essential, nothing else), with only what Build-Depends
# names installed (the first alternative of each entry, as sbuild installs
# them, --no-install-recommends), unpacked and
# built by an ordinary user with dpkg-buildpackage. The binary packages it
# makes are left in OUT_DIR. Needs root and the Debian archive: the chroot
# and its mounts live in a mount namespace of their own below a scratch
# directory that is removed afterwards; nothing of this machine changes.
# Without the archive it skips itself (status 77) and says why.
#   check-buildd.sh SUITE DSC_DIR OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
suite=$1
dsc_dir=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)
mirror=http://deb.debian.org/debian
skip() {
	echo "SKIP: $*"
	exit 77
}

if [[ ${4:-} != --inside ]]; then
	[[ $(id -u) == 0 ]] || skip "needs root (mmdebstrap builds the chroot as root)"
	command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (scripts/setup.sh installs it)"
	curl -fsS --max-time 20 -o /dev/null "$mirror/dists/$suite/InRelease" ||
		skip "the Debian archive ($mirror) cannot be reached from here"
	shopt -s nullglob
	dscs=("$dsc_dir"/*.dsc)
	((${#dscs[@]} == 1)) || {
		echo "FAIL: $dsc_dir holds ${#dscs[@]} .dsc files, not one" >&2
		exit 1
	}
	work=$(mktemp -d)
	status=0
	start=$SECONDS
	unshare --mount --propagation private bash "${BASH_SOURCE[0]}" "$suite" "$dsc_dir" "$out" \
		--inside "$work" "${dscs[0]}" || status=$?
	rm -rf --one-file-system "$work"
	echo "$suite: $((SECONDS - start)) s"
	exit $status
fi

work=$5 dsc=$6
name=$(basename "$dsc")
mkdir "$work/src"
# The .dsc and the files it lists, checked against its checksums below.
cp "$dsc" "$work/src/"
while read -r _ _ file; do
	[[ -n $file ]] && cp "$dsc_dir/$file" "$work/src/"
done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo "$out/build.log"

# The build runs as mmdebstrap's last hook, while /dev, /proc and /sys are
# mounted in the chroot. The user "builder" owns only /build.
cat >"$work/build.sh" <<'BUILD'
set -euo pipefail
root=$1 name=$2 out=$3
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
	DEBIAN_FRONTEND=noninteractive "$@"; }
as_builder() { chroot --userspec=builder:builder "$root" env -i PATH=/usr/bin:/bin HOME=/build \
	LC_ALL=C.UTF-8 DEB_BUILD_OPTIONS="parallel=$(nproc)" sh -c 'cd /build && "$@"' build "$@"; }
in_root useradd --system --home-dir /build --no-create-home builder
mkdir -p "$root/build"
cp "$root/tmp/src/"* "$root/build/"
in_root chown -R builder:builder /build
# The build daemons (sbuild) install only the first alternative of each
# entry of Build-Depends, Build-Depends-Arch and Build-Depends-Indep, where
# apt-get build-dep would fall back to a later one: install exactly those.
wanted=$(in_root perl -MDpkg::Control -MDpkg::Deps -e '
	my $dsc = Dpkg::Control->new(type => CTRL_PKG_SRC);
	$dsc->load($ARGV[0]);
	my $text = join(", ", grep { defined && /\S/ }
		map { $dsc->{$_} } qw(Build-Depends Build-Depends-Arch Build-Depends-Indep));
	my $deps = deps_parse($text, build_dep => 1, reduce_restrictions => 1, reduce_arch => 1)
		or die "cannot parse the build dependencies\n";
	print join(", ", map { ($_->isa("Dpkg::Deps::OR") ? ($_->get_deps)[0] : $_)->output }
		$deps->get_deps), "\n"' "/build/$name")
[[ -n $wanted ]] || { echo "FAIL: $name names no Build-Depends" >&2; exit 1; }
echo "==> apt-get satisfy --no-install-recommends \"$wanted\" (first alternatives, as sbuild)"
in_root apt-get satisfy -y -q --no-install-recommends "$wanted" >"$out/build.log" 2>&1 || {
	tail -n 30 "$out/build.log" >&2
	echo "FAIL: the build dependencies cannot be installed (whole log: $out/build.log)" >&2
	exit 1
}
found=$(in_root dpkg-query -W -f='${Package}\n' | grep -E '^(linux-(headers|image)-|grub-|clang|lld)' || true)
[[ -z $found ]] || { echo "FAIL: the build dependencies brought [$(xargs <<<"$found")]" >&2; exit 1; }
echo "==> dpkg-source -x, dpkg-buildpackage -us -uc as builder"
as_builder dpkg-source -x "$name" source >>"$out/build.log" 2>&1 &&
	as_builder sh -c 'cd source && dpkg-buildpackage -us -uc' >>"$out/build.log" 2>&1 || {
	tail -n 40 "$out/build.log" >&2
	echo "FAIL: the build failed (whole log: $out/build.log)" >&2
	exit 1
}
cp "$root"/build/*.deb "$root"/build/*.changes "$root"/build/*.buildinfo "$out/"
# This release's lintian over the source and binary packages it built.
in_root apt-get install -y -q --no-install-recommends lintian >>"$out/build.log" 2>&1 || {
	echo "FAIL: lintian does not install (whole log: $out/build.log)" >&2
	exit 1
}
as_builder bash /tmp/checks/check-lintian.sh /build
BUILD

echo "==> mmdebstrap --variant=buildd $suite"
mmdebstrap --variant=buildd --quiet \
	--customize-hook="cp -r $(printf %q "$work")/src \"\$1/tmp/src\"" \
	--customize-hook="mkdir \"\$1/tmp/checks\" && cp $(printf '%q ' "$here/check-lintian.sh" "$here/common.sh")\"\$1/tmp/checks/\"" \
	--customize-hook="bash $(printf %q "$work/build.sh") \"\$1\" $(printf '%q ' "$name" "$out")" \
	"$suite" "$work/root"
(cd "$out" && ls ./*.deb)
echo "$suite: built from $name in a buildd chroot"
