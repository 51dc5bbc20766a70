#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
#
# Lays out a kernel build tree around the stand-in's Kbuild entry, as
# /lib/modules/<version>/build is one for dkms and for "make -C <tree>
# M=<module directory> modules":
#
#   tree.sh <tree> [CONFIG_<OPTION>=<y|m> ...]
#
# <tree>/Makefile includes kbuild/Makefile; <tree>/.config holds the
# options given (dkms reads it too, for BUILD_EXCLUSIVE_CONFIG);
# <tree>/Module.symvers is a copy of the stand-in kernel's exports
# ($KBUILD_SYMVERS, else the build's kernel/sim/vmlinux.symvers);
# <tree>/include/ is the tree's own, empty, header directory.
set -eu
kbuild=$(cd "$(dirname "$0")" && pwd)
tree=$1
shift
symvers=${KBUILD_SYMVERS:-$kbuild/../../../build/kernel/sim/vmlinux.symvers}
[ -r "$symvers" ] || {
	echo "tree.sh: $symvers is missing: build kernel_sim first, or name it with KBUILD_SYMVERS=" >&2
	exit 1
}
case $kbuild$tree in
*[[:space:]]* | *:*)
	echo "tree.sh: a tree path make can carry has no space or colon" >&2
	exit 1
	;;
esac

mkdir -p "$tree/include"
cp "$symvers" "$tree/Module.symvers"
: >"$tree/.config"
for option; do
	case $option in
	CONFIG_*=*) echo "$option" >>"$tree/.config" ;;
	*)
		echo "tree.sh: not an option setting: $option" >&2
		exit 1
		;;
	esac
done
cat >"$tree/Makefile" <<EOF
# A kernel build tree of the stand-in (kernel/sim/kbuild/tree.sh).
include $kbuild/Makefile
EOF
