#!/bin/sh
# Out-of-tree builds of the three modules through the stand-in's Kbuild
# entry (kernel/sim/kbuild), exactly as a kernel tree is driven:
# make -C <tree> M=<module dir> modules, with the tree either kbuild/ itself
# or a build tree laid out around it (kbuild/tree.sh), as dkms finds one in
# /lib/modules/<version>/build.
#   kbuild_test.sh <repository root> <scratch dir> <case> <vmlinux.symvers>
# (the last: the stand-in kernel's exports, written by its CMake build).
# Cases:
#   repository   each module dir of this repository, objects elsewhere (MO=)
#   usr_src      each module from a copy laid out as /usr/src/<name>-<version>/,
#                against a laid-out tree, as dkms builds it; each .ko carries
#                its module information in .modinfo, where modinfo reads it
#   tree_header  the tree carries a linux/c2port.h of its own: ours still wins,
#                and a plain -I in ccflags-y would have lost
#   makefile     the module dir's own Makefile with KDIR= a laid-out tree
#   config       obj-$(CONFIG_...) follows the tree's .config, in
#                subdirectories too; without a .config no option is set
#   rebuild      building twice does nothing the second time, a changed
#                header or other flags rebuild what they touch, make clean leaves the
#                sources alone and nothing else
#   spaces       an M= with a space is refused, as the kernel refuses it,
#                and the directory named before the space (another
#                module's) is left alone
#   modpost      each module records the modules whose exports it uses; a
#                board driver finds the core's exports only through
#                KBUILD_EXTRA_SYMBOLS
#   license      modpost wants a MODULE_LICENSE(), and a module whose licence
#                is not GPL-compatible may use plain exports only, the
#                kernel's or another module's; symvers name each export's kind
#   warnings     the kernel's warning set: what only W=1 warns about builds
#                quietly, a warning stops the build only with CONFIG_WERROR
#                (from the command line or the tree's .config)
#   checks       a table of faulty modules, each stopped by the build with
#                the kernel's message: a C library header, a symbol nobody
#                exports (the C library's), udelay() past its limit,
#                permission bits that the kernel refuses, BUILD_BUG_ON()
# No case puts anything into kernel/sim or into a laid-out tree.
set -eu
root=$1
scratch=$2
case=$3
KBUILD_SYMVERS=$4
export KBUILD_SYMVERS
tree=$root/kernel/sim/kbuild

rm -rf "$scratch"
mkdir -p "$scratch"

fail() {
	echo "FAIL: $*" >&2
	exit 1
}

# The module directories, their module and what an installed copy holds.
modules="drivers/misc/c2port:core drivers/net:dummy drivers/comedi/drivers:ppidio"

# A build tree as a kernel package installs one, with comedi, and its own
# linux/c2port.h, which must never be used.
kdir=$scratch/linux-build
sh "$tree/tree.sh" "$kdir" CONFIG_COMEDI=m
mkdir -p "$kdir/include/linux"
cat >"$kdir/include/linux/c2port.h" <<'HDR'
#error "the kernel tree's own linux/c2port.h was used"
HDR

tree_listing() {
	(cd "$root/kernel/sim" && find . | LC_ALL=C sort)
	(cd "$kdir" && find . -type f | LC_ALL=C sort | xargs sha256sum)
}
tree_before=$(tree_listing)

build() {	# build [-C <tree>] <module dir> <expected .ko> [make arguments...]
	b_tree=$tree
	if [ "$1" = -C ]; then
		b_tree=$2
		shift 2
	fi
	b_dir=$1
	b_ko=$2
	shift 2
	if ! make -s -C "$b_tree" M="$b_dir" "$@" modules >"$scratch/make.log" 2>&1; then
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

# modinfo_of <.ko>: its .modinfo entries, one a line.
modinfo_of() {
	objcopy -O binary -j .modinfo "$1" "$scratch/modinfo.bin"
	tr '\0' '\n' <"$scratch/modinfo.bin"
}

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
		# dkms runs make with -j<number of CPUs>
		build -C "$kdir" "$pkg/$dir" "$pkg/$dir/$name.ko" -j16
		info=$(modinfo_of "$pkg/$dir/$name.ko")
		for want in "name=$name" version=0.1.7 license=GPL; do
			printf '%s\n' "$info" | grep -qx "$want" ||
				fail "$name.ko: no $want in .modinfo: $(printf '%s' "$info" | tr '\n' ' ')"
		done
	done
	nm "$scratch/usr/src/core-0.1.7/drivers/misc/c2port/core.ko" |
		grep -q ' T c2port_device_register$' || fail "core.ko lacks c2port_device_register"
	;;
tree_header)
	build -C "$kdir" "$root/kernel/drivers/misc/c2port" "$scratch/out/core.ko" MO="$scratch/out"
	pkg=$scratch/usr/src/core-0.1.7
	install_copy drivers/misc/c2port "$pkg"
	build -C "$kdir" "$pkg/drivers/misc/c2port" "$pkg/drivers/misc/c2port/core.ko"
	# The same include in ccflags-y comes after the tree's and loses.
	sed -i 's/^NOSTDINC_FLAGS +=/ccflags-y +=/' "$pkg/drivers/misc/c2port/Kbuild"
	rm -f "$pkg/drivers/misc/c2port/core.o"
	if make -s -C "$kdir" M="$pkg/drivers/misc/c2port" modules >"$scratch/make.log" 2>&1; then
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
		if ! make -s -C "$pkg/$dir" KDIR="$kdir" >"$scratch/make.log" 2>&1; then
			cat "$scratch/make.log" >&2
			fail "make KDIR= in $dir"
		fi
		[ -f "$pkg/$dir/$name.ko" ] || fail "no $name.ko from make KDIR="
		make -s -C "$pkg/$dir" KDIR="$kdir" clean >/dev/null 2>&1 || fail "make clean in $dir"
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
	# Other flags on the command line rebuild it, as Kbuild's records do.
	build "$dir" "$dir/core.ko" KCFLAGS=-DKBUILD_TEST_FLAG
	[ "$(stat -c %y "$dir/core.o")" != "${built%%
*}" ] || fail "new KCFLAGS did not rebuild core.o"
	build "$dir" "$dir/core.ko"
	built=$(stat -c %y "$dir/core.o" "$dir/core.ko")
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
config)
	mkdir -p "$scratch/probe/sub"
	cat >"$scratch/probe/Kbuild" <<'KBUILD'
obj-$(CONFIG_PROBE_MOD) += as_module.o
obj-$(CONFIG_PROBE_BUILTIN) += built_in.o
obj-$(CONFIG_PROBE_UNSET) += unset.o
obj-$(CONFIG_PROBE_MOD) += sub/
KBUILD
	echo 'obj-$(CONFIG_PROBE_MOD) += nested.o' >"$scratch/probe/sub/Kbuild"
	for src in as_module built_in unset sub/nested; do
		cat >"$scratch/probe/$src.c" <<'SRC'
#include <linux/module.h>
MODULE_LICENSE("GPL");
SRC
	done
	probe_tree=$scratch/probe-build
	sh "$tree/tree.sh" "$probe_tree" CONFIG_PROBE_MOD=m CONFIG_PROBE_BUILTIN=y
	# As a kernel's .config says it of an option that is off.
	echo '# CONFIG_PROBE_UNSET is not set' >>"$probe_tree/.config"
	build -C "$probe_tree" "$scratch/probe" "$scratch/probe/as_module.ko"
	[ -f "$scratch/probe/sub/nested.ko" ] || fail "the subdirectory did not see CONFIG_PROBE_MOD"
	for ko in built_in unset; do
		[ ! -e "$scratch/probe/$ko.ko" ] || fail "$ko.ko was built as a module"
	done
	make -s -C "$probe_tree" M="$scratch/probe" clean >/dev/null 2>&1 || fail "make clean"
	# kbuild/ itself has no .config: nothing is set, nothing is built.
	if ! make -s -C "$tree" M="$scratch/probe" modules >"$scratch/make.log" 2>&1; then
		cat "$scratch/make.log" >&2
		fail "make without a .config"
	fi
	left=$(cd "$scratch/probe" && find . -name '*.ko')
	[ -z "$left" ] || fail "built without a .config: $left"
	;;
modpost)
	for m in $modules; do
		dir=${m%%:*}
		name=${m##*:}
		build "$root/kernel/$dir" "$scratch/out/$name/$name.ko" MO="$scratch/out/$name"
	done
	for want in 'core:' 'dummy:' 'ppidio:comedi,comedi_ppidio'; do
		name=${want%%:*}
		grep -qx "MODULE_INFO(depends, \"${want#*:}\");" "$scratch/out/$name/$name.mod.c" ||
			fail "$name.mod.c: $(grep depends "$scratch/out/$name/$name.mod.c")"
	done
	grep -qx 'c2port_device_register core EXPORT_SYMBOL' "$scratch/out/core/Module.symvers" ||
		fail "core's Module.symvers lacks c2port_device_register"
	mkdir -p "$scratch/board"
	echo 'obj-m += board.o' >"$scratch/board/Kbuild"
	cat >"$scratch/board/board.c" <<'SRC'
#include <linux/c2port.h>
#include <linux/module.h>

static struct c2port_ops ops;

static int __init board_init(void)
{
	return PTR_ERR_OR_ZERO(c2port_device_register("board", &ops, NULL));
}
module_init(board_init);
MODULE_LICENSE("GPL");
SRC
	if make -s -C "$tree" M="$scratch/board" NOSTDINC_FLAGS=-I"$root/kernel/include" \
		modules >"$scratch/make.log" 2>&1; then
		fail "a board built without the core's exports"
	fi
	grep -qF 'ERROR: modpost: "c2port_device_register" [board.ko] undefined!' \
		"$scratch/make.log" || { cat "$scratch/make.log" >&2; fail "board: not modpost's error"; }
	build "$scratch/board" "$scratch/board/board.ko" NOSTDINC_FLAGS=-I"$root/kernel/include" \
		KBUILD_EXTRA_SYMBOLS="$scratch/out/core/Module.symvers"
	grep -qx 'MODULE_INFO(depends, "core");' "$scratch/board/board.mod.c" ||
		fail "board.mod.c: $(grep depends "$scratch/board/board.mod.c")"
	;;
license)
	build "$root/kernel/drivers/misc/c2port" "$scratch/core/core.ko" MO="$scratch/core"
	grep -qx 'c2port_device_register core EXPORT_SYMBOL' "$scratch/core/Module.symvers" ||
		fail "core's Module.symvers: $(cat "$scratch/core/Module.symvers")"
	grep -qx 'sysfs_emit vmlinux EXPORT_SYMBOL_GPL' "$KBUILD_SYMVERS" ||
		fail "the kernel's sysfs_emit is not GPL-only"
	# <probe>|<licence line>|<init body>|<what modpost says, or "ok">
	while IFS='|' read -r probe license body message; do
		mkdir -p "$scratch/$probe"
		echo "obj-m += $probe.o" >"$scratch/$probe/Kbuild"
		cat >"$scratch/$probe/$probe.c" <<SRC
#include <linux/c2port.h>
#include <linux/export.h>
#include <linux/module.h>
#include <linux/sysfs.h>

static struct c2port_ops ops;
static char page[16];
int probe_gpl_helper(void);
int probe_gpl_helper(void)
{
	return 1;
}
EXPORT_SYMBOL_GPL(probe_gpl_helper);

static int __init probe_init(void)
{
	$body
	return 0;
}
module_init(probe_init);
$license
SRC
		args="NOSTDINC_FLAGS=-I$root/kernel/include KBUILD_EXTRA_SYMBOLS=$scratch/core/Module.symvers"
		if [ "$message" = ok ]; then
			build "$scratch/$probe" "$scratch/$probe/$probe.ko" $args
			continue
		fi
		if make -s -C "$tree" M="$scratch/$probe" $args modules >"$scratch/make.log" 2>&1; then
			fail "$probe: built"
		fi
		grep -qF -- "$message" "$scratch/make.log" ||
			{ cat "$scratch/make.log" >&2; fail "$probe: not stopped by \"$message\""; }
		[ ! -e "$scratch/$probe/$probe.ko" ] || fail "$probe: a .ko was left"
	done <<'TABLE'
unlicensed||page[0] = 1;|ERROR: modpost: missing MODULE_LICENSE() in
gpl_user|MODULE_LICENSE("GPL");|sysfs_emit(page, "%d", 1);|ok
dual_user|MODULE_LICENSE("Dual BSD/GPL");|sysfs_emit(page, "%d", 1);|ok
closed_plain|MODULE_LICENSE("Proprietary");|return PTR_ERR_OR_ZERO(c2port_device_register("b", &ops, NULL));|ok
closed_gpl_kernel|MODULE_LICENSE("Proprietary");|sysfs_emit(page, "%d", 1);|ERROR: modpost: GPL-incompatible module closed_gpl_kernel.ko uses GPL-only symbol 'sysfs_emit'
TABLE
	grep -qx 'probe_gpl_helper gpl_user EXPORT_SYMBOL_GPL' "$scratch/gpl_user/Module.symvers" ||
		fail "gpl_user's Module.symvers: $(cat "$scratch/gpl_user/Module.symvers")"
	# Another module's GPL-only export, to a module that is not GPL.
	mkdir -p "$scratch/closed_gpl_module"
	echo 'obj-m += closed_gpl_module.o' >"$scratch/closed_gpl_module/Kbuild"
	cat >"$scratch/closed_gpl_module/closed_gpl_module.c" <<'SRC'
#include <linux/module.h>

int probe_gpl_helper(void);

static int __init probe_init(void)
{
	return probe_gpl_helper() - 1;
}
module_init(probe_init);
MODULE_LICENSE("Proprietary");
SRC
	if make -s -C "$tree" M="$scratch/closed_gpl_module" \
		KBUILD_EXTRA_SYMBOLS="$scratch/gpl_user/Module.symvers" modules >"$scratch/make.log" 2>&1; then
		fail "closed_gpl_module: built"
	fi
	grep -qF "ERROR: modpost: GPL-incompatible module closed_gpl_module.ko uses GPL-only symbol 'probe_gpl_helper'" \
		"$scratch/make.log" || { cat "$scratch/make.log" >&2; fail "closed_gpl_module: not modpost's error"; }
	;;
warnings)
	mkdir -p "$scratch/warn"
	echo 'obj-m += warn.o' >"$scratch/warn/Kbuild"
	cat >"$scratch/warn/warn.c" <<'SRC'
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/sprintf.h>

static char name[4];

static int __init warn_init(void)
{
	int set_only;

	set_only = 3;
	/* May be cut short: only W=1 warns of it. */
	snprintf(name, sizeof(name), "unit%d", (int)sizeof(name));
	return 0;
}
module_init(warn_init);
MODULE_LICENSE("GPL");
SRC
	build "$scratch/warn" "$scratch/warn/warn.ko" CONFIG_WERROR=y
	if grep -q 'warning:' "$scratch/make.log"; then
		cat "$scratch/make.log" >&2
		fail "warnings that only W=1 gives"
	fi
	if make -s -C "$tree" M="$scratch/warn" W=1 CONFIG_WERROR=y modules >"$scratch/make.log" 2>&1; then
		fail "W=1 with CONFIG_WERROR: built"
	fi
	grep -q 'unused-but-set-variable' "$scratch/make.log" ||
		{ cat "$scratch/make.log" >&2; fail "W=1: no unused-but-set warning"; }
	# A warning of -Wall: reported, and fatal only with CONFIG_WERROR.
	sed -i 's/^\tint set_only;/\tint set_only, unused;/' "$scratch/warn/warn.c"
	build "$scratch/warn" "$scratch/warn/warn.ko"
	grep -q 'unused-variable' "$scratch/make.log" || fail "no -Wall warning"
	if make -s -C "$tree" M="$scratch/warn" CONFIG_WERROR=y modules >"$scratch/make.log" 2>&1; then
		fail "CONFIG_WERROR=y: a warning did not stop the build"
	fi
	# A tree as dkms is given one (no CONFIG_WERROR): the warning is no error, at any -j.
	sh "$tree/tree.sh" "$scratch/dkms-tree" CONFIG_COMEDI=m
	for jobs in 1 16; do
		make -s -C "$scratch/dkms-tree" M="$scratch/warn" clean >/dev/null ||
			fail "dkms tree: make clean"
		build -C "$scratch/dkms-tree" "$scratch/warn" "$scratch/warn/warn.ko" -j$jobs
		grep -q 'unused-variable' "$scratch/make.log" || fail "dkms tree -j$jobs: no -Wall warning"
	done
	sh "$tree/tree.sh" "$scratch/werror-tree" CONFIG_WERROR=y
	if make -s -C "$scratch/werror-tree" M="$scratch/warn" modules >"$scratch/make.log" 2>&1; then
		fail "a tree with CONFIG_WERROR=y: a warning did not stop the build"
	fi
	;;
checks)
	# <probe name>|<a line at file scope>|<body of its init function>|<what the build says>
	while IFS='|' read -r probe top body message; do
		mkdir -p "$scratch/$probe"
		echo "obj-m += $probe.o" >"$scratch/$probe/Kbuild"
		cat >"$scratch/$probe/$probe.c" <<SRC
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/module.h>
#include <linux/slab.h>

extern int printf(const char *fmt, ...);
extern void *malloc(unsigned long size);

static int value __maybe_unused;
void *probe_kept;
static ssize_t __maybe_unused value_show(struct device *dev,
					 struct device_attribute *attr, char *buf)
{
	return 0;
}

$top

static int __init probe_init(void)
{
	$body
	return 0;
}
module_init(probe_init);
MODULE_LICENSE("GPL");
SRC
		if make -s -C "$tree" M="$scratch/$probe" modules >"$scratch/make.log" 2>&1; then
			fail "$probe: built"
		fi
		grep -qF -- "$message" "$scratch/make.log" ||
			{ cat "$scratch/make.log" >&2; fail "$probe: not stopped by \"$message\""; }
		[ ! -e "$scratch/$probe/$probe.ko" ] || fail "$probe: a .ko was left"
	done <<'TABLE'
libc_header|#include <stdio.h>|value = 1;|stdio.h: No such file or directory
libc_types|#include <sys/types.h>|value = 1;|sys/types.h: No such file or directory
libc_printf||printf("%d\n", value);|ERROR: modpost: "printf" [libc_printf.ko] undefined!
libc_malloc||probe_kept = malloc(16);|ERROR: modpost: "malloc" [libc_malloc.ko] undefined!
udelay_limit||udelay(20001);|ERROR: modpost: "__bad_udelay" [udelay_limit.ko] undefined!
udelay_at_limit||udelay(20000);|ERROR: modpost: "__bad_udelay" [udelay_at_limit.ko] undefined!
attr_other_read|DEVICE_ATTR(value, 0604, value_show, NULL);|value = 1;|negative width in bit-field
attr_other_write|DEVICE_ATTR(value, 0646, value_show, NULL);|value = 1;|negative width in bit-field
attr_group_write|DEVICE_ATTR(value, 0464, value_show, NULL);|value = 1;|negative width in bit-field
param_other_write|module_param(value, int, 0666);|value = 1;|negative width in bit-field
build_bug_on||BUILD_BUG_ON(sizeof(value) != 2);|BUILD_BUG_ON failed: sizeof(value) != 2
build_bug_inline|static inline void want4(int n) { BUILD_BUG_ON(n != 4); }|want4(3);|BUILD_BUG_ON failed: n != 4
TABLE
	# The limits themselves are allowed, and BUILD_BUG_ON() is a statement.
	sed -i 's/udelay(20001);/udelay(19999); value = value * 3 + *(int *)probe_kept;/' \
		"$scratch/udelay_limit/udelay_limit.c"
	# Built with the sanitizers, as a debug kernel is: their hooks are the kernel's.
	echo 'ccflags-y += -fsanitize=kernel-address -fsanitize=undefined' \
		>>"$scratch/udelay_limit/Kbuild"
	build "$scratch/udelay_limit" "$scratch/udelay_limit/udelay_limit.ko"
	sed -i 's/BUILD_BUG_ON(sizeof(value) != 2);/if (value) BUILD_BUG_ON(sizeof(value) != 4);/' \
		"$scratch/build_bug_on/build_bug_on.c"
	build "$scratch/build_bug_on" "$scratch/build_bug_on/build_bug_on.ko"
	# Constant only once inlined, as the kernel allows it.
	sed -i 's/want4(3);/want4(sizeof(int));/' "$scratch/build_bug_inline/build_bug_inline.c"
	build "$scratch/build_bug_inline" "$scratch/build_bug_inline/build_bug_inline.ko"
	sed -i 's/0604/0444/' "$scratch/attr_other_read/attr_other_read.c"
	build "$scratch/attr_other_read" "$scratch/attr_other_read/attr_other_read.ko"
	# Group-writable, and others' execute bit: both allowed.
	sed -i 's/0464/0664/' "$scratch/attr_group_write/attr_group_write.c"
	build "$scratch/attr_group_write" "$scratch/attr_group_write/attr_group_write.ko"
	sed -i 's/0646/0645/' "$scratch/attr_other_write/attr_other_write.c"
	build "$scratch/attr_other_write" "$scratch/attr_other_write/attr_other_write.ko"
	sed -i 's/0666/0644/' "$scratch/param_other_write/param_other_write.c"
	build "$scratch/param_other_write" "$scratch/param_other_write/param_other_write.ko"
	;;
*)
	fail "unknown case $case"
	;;
esac

# Nothing was put into the stand-in tree.
[ "$(tree_listing)" = "$tree_before" ] || fail "the stand-in tree changed"
echo "ok: $case"
