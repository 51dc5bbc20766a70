#!/usr/bin/env bash
# orvex going through a whole cycle of the system partition, inside the throwaway sandbox:
#   scripts/demo.sh BUILD_DIR
# BUILD_DIR is a configured and built tree (scripts/setup.sh demo passes build/). Needs root.
# Nothing on this machine changes: the sandbox and every mount made in it vanish at the end.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ $# -ne 1 ]; then
	echo "usage: $0 BUILD_DIR" >&2
	exit 2
fi
build=$(cd "$1" && pwd)
orvex=$build/orvex/orvex
if [ ! -x "$orvex" ]; then
	echo "$0: $orvex is not built (run: cmake --build $1 --target orvex)" >&2
	exit 1
fi

binds=()
case "$build/" in
"$(cd "$here/.." && pwd)"/*) ;;
*) binds=(--bind="$build") ;;
esac

stage=$(cat <<'STAGE'
set -e
step() { printf '\n\033[1m$ %s\033[0m\n' "$*"; "$@"; }
table() {
	printf '\n\033[1m%s\033[0m\n' "$1"
	findmnt -R -o TARGET,FSTYPE,VFS-OPTIONS /system
}
cat <<'INTRO'
This is a throwaway VantreOS machine: / is an overlay of this computer's root file system,
/system is the system partition (normally read-only) and /user marks the machine as VantreOS.
orvex remounts /system read-write, binds /dev, /sys and /proc into it (what an update or a
chroot shell needs), then puts everything back.
INTRO
table "Mount table of /system before:"
step orvex remount -rw
step orvex mount
table "Mount table of /system while it is writable and bound:"
step orvex umount
step orvex remount -ro
table "Mount table of /system after:"
STAGE
)

PATH_IN_SANDBOX=$(dirname "$orvex")
exec "$here/sandbox" "${binds[@]}" -- env PATH="$PATH_IN_SANDBOX:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" \
	bash -c "$stage"
