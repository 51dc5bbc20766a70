#!/usr/bin/env bash
# Runs the packages' autopkgtest smoke tests (debian/tests) as Debian's CI
# does: autopkgtest over the .dsc and the .deb files of a build, in a
# throwaway testbed (its chroot virtualisation, on a fresh minimal bookworm
# made with mmdebstrap below a scratch directory, with /proc and a small /dev
# of its own in a mount namespace of this script's own), never on this
# machine itself. Needs root and the Debian archive; without them it skips
# itself (status 77) and says why. autopkgtest's logs go to OUT_DIR.
#   check-autopkgtest.sh DEB_DIR OUT_DIR
set -euo pipefail

deb_dir=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
suite=bookworm
mirror=http://deb.debian.org/debian
skip() {
	echo "SKIP: $*"
	exit 77
}
if [[ ${3:-} == --inside ]]; then
	work=$4 dsc=$5
	shift 5
	root=$work/testbed
	mount -t proc proc "$root/proc"
	mount -t tmpfs -o mode=755,nosuid devices "$root/dev"
	for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
		IFS=: read -r name major minor <<<"$node"
		mknod -m 666 "$root/dev/$name" c "$major" "$minor"
	done
	ln -s /proc/self/fd "$root/dev/fd"
	mkdir "$root/dev/pts" "$root/dev/shm"
	mount -t devpts -o newinstance,ptmxmode=666,mode=620 devpts "$root/dev/pts"
	ln -s pts/ptmx "$root/dev/ptmx"
	# The testbed has its own /tmp: a TMPDIR of this machine's (a test's scratch folder)
	# names nothing inside it.
	exec env -u TMPDIR autopkgtest --output-dir "$out" --summary-file "$work/summary" "$dsc" "$@" -- chroot "$root"
fi
[[ $(id -u) == 0 ]] || skip "needs root (mmdebstrap and the chroot testbed)"
for program in mmdebstrap autopkgtest; do
	command -v $program >/dev/null || skip "$program is not installed (scripts/setup.sh installs it)"
done
curl -fsS --max-time 20 -o /dev/null "$mirror/dists/$suite/InRelease" ||
	skip "the Debian archive ($mirror) cannot be reached from here"
shopt -s nullglob
dscs=("$deb_dir"/*.dsc)
debs=()
for deb in "$deb_dir"/*.deb; do
	[[ $deb == *-dbgsym_* ]] || debs+=("$deb")
done
((${#dscs[@]} == 1 && ${#debs[@]} > 0)) || {
	echo "FAIL: $deb_dir does not hold one .dsc and the packages" >&2
	exit 1
}

work=$(mktemp -d)
seen=$(mktemp) watcher=
trap 'kill "$watcher" 2>/dev/null || true; rm -rf --one-file-system "$work"; rm -f "$seen"' EXIT
# Nothing of the testbed is ever mounted on this machine, not even for a
# moment: each mount below the scratch directory that shows in this
# machine's mount table is written down, and fails the check.
(while sleep 0.2; do grep -F " $work/" /proc/self/mountinfo >>"$seen" || true; done) &
watcher=$!
start=$SECONDS
echo "==> mmdebstrap --variant=minbase $suite (the testbed)"
# The package lists stay, so that the test dependencies can be installed.
# mmdebstrap mounts /dev, /proc and /sys in the testbed while it installs:
# in a mount namespace of its own.
unshare --mount --propagation private \
	mmdebstrap --variant=minbase --quiet --skip=cleanup/apt/lists "$suite" "$work/testbed"
rm -rf "$out"
echo "==> autopkgtest $(basename "${dscs[0]}") and ${#debs[@]} packages"
rc=0
unshare --mount --propagation private bash "${BASH_SOURCE[0]}" "$deb_dir" "$out" --inside "$work" \
	"${dscs[0]}" "${debs[@]}" >"$work/autopkgtest.log" 2>&1 || rc=$?
cat "$work/summary" 2>/dev/null || tail -n 40 "$work/autopkgtest.log"
echo "autopkgtest: $((SECONDS - start)) s"
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
if [[ -s $seen ]]; then
	echo "FAIL: the testbed's mounts showed on this machine: $(awk '{print $5}' "$seen" | sort -u | xargs)" >&2
	exit 1
fi
# 0: all passed; 2: at least one skipped, none failed; anything else fails.
case $rc in
0) echo "autopkgtest: every test passed" ;;
*)
	tail -n 40 "$work/autopkgtest.log" >&2
	echo "FAIL: autopkgtest exited with status $rc (logs in $out)" >&2
	exit 1
	;;
esac
