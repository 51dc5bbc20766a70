#!/usr/bin/env bash
# Installs orvex and vantreos-test, as a new user would, into a fresh minimal
# Debian 12 made with mmdebstrap (variant minbase) and apt-get install
# --no-install-recommends, so that only what the packages depend on comes
# along; then uses them there: orvex about, /usr/bin/test, a sign-in against
# the identity tests' local TLS service (in a network namespace of the
# chroot's own), and the manual pages and completions. Needs root and the
# Debian archive: everything happens in a mount namespace of its own below a
# scratch directory that is removed afterwards; nothing of this machine
# changes. Without the archive it skips itself (status 77) and says why.
#   check-minimal-install.sh DEB_DIR IDENTITY_TESTS_DIR
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
deb_dir=$(cd "$1" && pwd) identity_tests=$(cd "$2" && pwd)
# mmdebstrap's own sources for the suite: the archive with its updates and
# security suites.
suite=bookworm
mirror=http://deb.debian.org/debian
skip() {
	echo "SKIP: $*"
	exit 77
}

if [[ ${3:-} != --inside ]]; then
	[[ $(id -u) == 0 ]] || skip "needs root (mmdebstrap builds the chroot as root)"
	command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed (scripts/setup.sh installs it)"
	curl -fsS --max-time 20 -o /dev/null "$mirror/dists/$suite/InRelease" ||
		skip "the Debian archive ($mirror) cannot be reached from here"
	work=$(mktemp -d)
	status=0
	# Every mount mmdebstrap makes ends with the namespace, before the
	# scratch directory goes.
	unshare --mount --propagation private bash "${BASH_SOURCE[0]}" "$deb_dir" "$identity_tests" \
		--inside "$work" || status=$?
	rm -rf --one-file-system "$work"
	exit $status
fi

work=$4
shopt -s nullglob
debs=("$deb_dir"/orvex_*.deb "$deb_dir"/vantreos-test_*.deb)
((${#debs[@]} == 2)) || {
	echo "FAIL: $deb_dir does not hold one orvex and one vantreos-test package" >&2
	exit 1
}
mkdir "$work/debs"
cp "${debs[@]}" "$work/debs/"
in_chroot=()
for deb in "${debs[@]}"; do in_chroot+=("/tmp/debs/${deb##*/}"); done

# The checks run as mmdebstrap's last hook, while /dev, /proc and /sys are
# mounted in the chroot.
cat >"$work/check.sh" <<'CHECK'
set -uo pipefail
root=$1 here=$2 identity_tests=$3
source "$here/common.sh"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }

echo "==> what came along"
for package in orvex vantreos-test ca-certificates; do
	[[ $(in_root dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null) == ii* ]] ||
		fail "$package is not installed"
done
found=$(in_root dpkg -l 'linux-*' 2>/dev/null | awk '$2 ~ /^linux-(headers|image)-/ {print $2}')
[[ -z $found ]] || fail "kernel packages came along: $found"
[[ -s $root/etc/ssl/certs/ca-certificates.crt ]] || fail "no CA store at /etc/ssl/certs/ca-certificates.crt"

echo "==> orvex about, /usr/bin/test"
out=$(in_root orvex about 2>&1) || fail "orvex about exited with status $?: $out"
grep -q 'orvex is the management tool for VantreOS' <<<"$out" || fail "orvex about printed [$out]"
while IFS='|' read -r want args; do
	rc=0
	read -r -a words <<<"$args"
	in_root /usr/bin/test "${words[@]}" 2>/dev/null || rc=$?
	[[ $rc == "$want" ]] || fail "/usr/bin/test $args exited with $rc, expected $want"
done <<'CASES'
0|word
1|-z word
0|-d /
1|-e /no/such/file
2|a b
CASES
err=$(in_root env LC_ALL=C /usr/bin/test a b 2>&1)
[[ $err == "/usr/bin/test: missing argument after 'b'" ]] || fail "/usr/bin/test a b wrote [$err]"

echo "==> manual pages and completions"
for path in /usr/share/man/man1/orvex.1.gz /usr/share/man/man1/test.1.gz \
	/usr/share/bash-completion/completions/orvex; do
	[[ -s $root$path ]] || fail "$path did not land"
done
listed=$(in_root dpkg -L orvex vantreos-test)
for path in /usr/share/man/man1/orvex.1.gz /usr/share/man/man1/test.1.gz; do
	grep -qxF "$path" <<<"$listed" || fail "$path is not the packages' own"
done
for shell in zsh fish; do
	grep -q "/usr/share/$shell/.*orvex" <<<"$listed" || fail "no $shell completion for orvex"
done
zcat "$root/usr/share/man/man1/test.1.gz" | grep -q mardle || fail "test.1.gz is not vantreos-test's page"

echo "==> orvex login against a local identity service"
unshare --net bash -c 'ip link set lo up && exec python3 "$1" "$2" "$3"' sign-in \
	"$here/sign-in-in-chroot.py" "$root" "$identity_tests" || fail "the sign-in inside the chroot failed"
finish "minimal install: all checks passed"
CHECK

echo "==> mmdebstrap --variant=minbase $suite, then apt-get install --no-install-recommends"
mmdebstrap --variant=minbase --quiet \
	--customize-hook='mkdir "$1/tmp/debs"' \
	--customize-hook="cp $(printf %q "$work")/debs/*.deb \"\$1/tmp/debs/\"" \
	--customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends '"${in_chroot[*]}" \
	--customize-hook="bash $(printf '%q ' "$work/check.sh")\"\$1\" $(printf '%q ' "$here" "$identity_tests")" \
	"$suite" "$work/root"
