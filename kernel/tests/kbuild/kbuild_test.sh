#!/bin/sh
# Out-of-tree builds of the three modules through the stand-in's Kbuild
# entry (kernel/sim/kbuild), exactly as a kernel tree is driven:
# make -C <tree> M=<module dir> modules.
#   kbuild_test.sh <repository root> <scratch dir> <case>
# Cases:
#   repository   each module dir of this repository, objects elsewhere (MO=)
#   usr_src      each module from a copy laid out as /usr/src/<name>-<version>/
#   tree_header  the tree carries a linux/c2port.h of its own: ours still wins,
#                and a plain -I in ccflags-y would have lost
#   makefile     the module dir's own Makefile with KDIR=
#   rebuild      building twice does nothing the second time, a changed
#                header rebuilds what includes it, make clean leaves the
#                sources alone and nothing else
#   spaces       an M= with a space is refused, as the kernel refuses it,
#                and the directory named before the space (another
#                module's) is left alone
set -eu
root=$1
scratch=$2
case=$3
tree=$root/kernel/sim/kbuild

rm -rf "$scratch"
mkdir -p "$scratch"

fail() {
	echo "FAIL: $*" >&2
	exit 1
}

# The module directories, their module and what an installed copy holds.
modules="drivers/misc/c2port:core drivers/net:dummy drivers/comedi/drivers:ppidio"

tree_listing() {
	(cd "$root/kernel/sim" && find . | LC_ALL=C sort)
}
tree_before=$(tree_listing)

build() {	# build <module dir> <expected .ko> [make arguments...]
	b_dir=$1
	b_ko=$2
	shift 2
	if ! make -s -C "$tree" M="$b_dir" "$@" modules >"$scratch/make.log" 2>&1; then
		cat "$scratch/make.log" >&2
		fail "make M=$b_dir $*"
	fi
	nm --defined-only "$b_ko" 2>/dev/null | grep -q . || fail "no module $b_ko after make M=$b_dir $*"
}

# A copy as a DKMS source package installs it: the module dir at its place
# in kernel/'s layout, and our header where the core expects it.
install_copy() {	# install_copy <module dir> <package dir>
	mkdir -p "$2/$1"
	cp "$root/kernel/$1"/* "$2/$1/"
	if [ "$1" = drivers/misc/c2port ]; then
		mkdir -p "$2/include/linux"
		cp "$root/kernel/include/linux/c2port.h" "$2/include/linux/"
	fi
}

# A tree header that must never be used.
mkdir -p "$scratch/tree-include/linux"
cat >"$scratch/tree-include/linux/c2port.h" <<'HDR'
#error "the kernel tree's own linux/c2port.h was used"
HDR

case $case in
repository)
	for m in $modules; do
		dir=${m%%:*}
		name=${m##*:}
		build "$root/kernel/$dir" "$scratch/out/$dir/$name.ko" MO="$scratch/out/$dir"
	done
	# The sources are left as they were.
	left=$(cd "$root/kernel/drivers" && find . -name '*.o' -o -name '*.ko')
	[ -z "$left" ] || fail "objects in the source tree: $left"
	;;
usr_src)
	for m in $modules; do
		dir=${m%%:*}
		name=${m##*:}
		pkg=$scratch/usr/src/$name-0.1.7
		install_copy "$dir" "$pkg"
		build "$pkg/$dir" "$pkg/$dir/$name.ko"
	done
	nm "$scratch/usr/src/core-0.1.7/drivers/misc/c2port/core.ko" |
		grep -q ' T c2port_device_register$' || fail "core.ko lacks c2port_device_register"
	;;
tree_header)
	build "$root/kernel/drivers/misc/c2port" "$scratch/out/core.ko" \
		MO="$scratch/out" TREE_INCLUDE="$scratch/tree-include"
	pkg=$scratch/usr/src/core-0.1.7
	install_copy drivers/misc/c2port "$pkg"
	build "$pkg/drivers/misc/c2port" "$pkg/drivers/misc/c2port/core.ko" \
		TREE_INCLUDE="$scratch/tree-include"
	# The same include in ccflags-y comes after the tree's and loses.
	sed -i 's/^NOSTDINC_FLAGS +=/ccflags-y +=/' "$pkg/drivers/misc/c2port/Kbuild"
	rm -f "$pkg/drivers/misc/c2port/core.o"
	if make -s -C "$tree" M="$pkg/drivers/misc/c2port" TREE_INCLUDE="$scratch/tree-include" \
		modules >"$scratch/make.log" 2>&1; then
		fail "ccflags-y build did not pick up the tree's header"
	fi
	grep -q "the kernel tree's own linux/c2port.h was used" "$scratch/make.log" ||
		{ cat "$scratch/make.log" >&2; fail "ccflags-y build failed for another reason"; }
	;;
makefile)
	for m in $modules; do
		dir=${m%%:*}
		name=${m##*:}
		pkg=$scratch/usr/src/$name-0.1.7
		install_copy "$dir" "$pkg"
		if ! make -s -C "$pkg/$dir" KDIR="$tree" >"$scratch/make.log" 2>&1; then
			cat "$scratch/make.log" >&2
			fail "make KDIR= in $dir"
		fi
		[ -f "$pkg/$dir/$name.ko" ] || fail "no $name.ko from make KDIR="
		make -s -C "$pkg/$dir" KDIR="$tree" clean >/dev/null 2>&1 || fail "make clean in $dir"
		[ ! -e "$pkg/$dir/$name.ko" ] || fail "make clean left $name.ko"
	done
	;;
rebuild)
	pkg=$scratch/usr/src/core-0.1.7
	install_copy drivers/misc/c2port "$pkg"
	dir=$pkg/drivers/misc/c2port
	sources=$(ls -A "$dir")
	build "$dir" "$dir/core.ko"
	built=$(stat -c %y "$dir/core.o" "$dir/core.ko")
	build "$dir" "$dir/core.ko"
	[ "$(stat -c %y "$dir/core.o" "$dir/core.ko")" = "$built" ] ||
		fail "an unchanged module was built again"
	cp "$pkg/include/linux/c2port.h" "$scratch/c2port.h"
	echo '#error "the changed header was read"' >>"$pkg/include/linux/c2port.h"
	if make -s -C "$tree" M="$dir" modules >"$scratch/make.log" 2>&1; then
		fail "a changed header did not rebuild core.o"
	fi
	grep -q "the changed header was read" "$scratch/make.log" ||
		{ cat "$scratch/make.log" >&2; fail "rebuild failed for another reason"; }
	cp "$scratch/c2port.h" "$pkg/include/linux/c2port.h"
	build "$dir" "$dir/core.ko"
	make -s -C "$tree" M="$dir" clean >/dev/null 2>&1 || fail "make clean"
	[ "$(ls -A "$dir")" = "$sources" ] || fail "make clean left: $(ls -A "$dir")"
	;;
spaces)
	# dummy built in "$scratch/mod"; M= names "$scratch/mod x", a copy.
	pkg=$scratch/mod
	mkdir -p "$pkg" "$pkg x"
	cp "$root/kernel/drivers/net"/* "$pkg/"
	cp "$root/kernel/drivers/net"/* "$pkg x/"
	build "$pkg" "$pkg/dummy.ko"
	# Split at the space, the words after the first would become goals
	# (here an existing directory, so make would go on) and the first
	# word the module directory.
	for m in "$pkg $scratch" "$pkg x"; do
		for goal in clean modules; do
			if make -s -C "$tree" M="$m" $goal >"$scratch/make.log" 2>&1; then
				fail "make $goal with M='$m' succeeded"
			fi
			[ -f "$pkg/dummy.ko" ] && [ -f "$pkg/dummy.o" ] ||
				fail "make $goal with M='$m' went to $pkg"
			grep -q "building multiple external modules is not supported" \
				"$scratch/make.log" ||
				{ cat "$scratch/make.log" >&2; fail "make $goal: not the kernel's refusal"; }
		done
	done
	if make -s -C "$tree" M="$pkg" MO="$scratch/a:b" modules \
		>"$scratch/make.log" 2>&1; then
		fail "make with a colon in MO= succeeded"
	fi
	grep -q "module directory path cannot contain ':'" "$scratch/make.log" ||
		{ cat "$scratch/make.log" >&2; fail "colon: not the kernel's refusal"; }
	;;
*)
	fail "unknown case $case"
	;;
esac

# Nothing was put into the stand-in tree.
[ "$(tree_listing)" = "$tree_before" ] || fail "the stand-in tree changed"
echo "ok: $case"
