#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
#
# The stand-in's modpost: every symbol a module leaves undefined must be
# exported by the kernel or by another module, else the build fails naming
# it; the module must carry a MODULE_LICENSE(), and one whose licence is not
# GPL-compatible may not use a GPL-only export; the module's .mod.c records
# its name and the modules whose exports it uses, which loading it needs.
#
#   modpost.sh [-w|-u] -n <module> -o <module.mod.c> -e <module.symvers>
#              -s <symvers> [-s <symvers> ...] <object>...
#
# A symvers file has one export a line: "<symbol> <module> <kind>", with
# module "vmlinux" for the kernel's own and kind EXPORT_SYMBOL or
# EXPORT_SYMBOL_GPL (a line without a kind is EXPORT_SYMBOL). The module's
# own exports are written to -e in the same form. -w (KBUILD_MODPOST_WARN)
# makes an undefined symbol a warning: a test module that links against
# its test's fixture; -u leaves them unchecked and unmentioned.
set -eu

check=1
name= modc= out=
symvers=
while getopts wun:o:e:s: opt; do
	case $opt in
	w) check=2 ;;
	u) check=0 ;;
	n) name=$OPTARG ;;
	o) modc=$OPTARG ;;
	e) out=$OPTARG ;;
	s) symvers="$symvers $OPTARG" ;;
	*) exit 2 ;;
	esac
done
shift $((OPTIND - 1))
[ -n "$name" ] && [ -n "$modc" ] && [ -n "$out" ] && [ $# -gt 0 ] || {
	echo "usage: modpost.sh [-w|-u] -n module -o mod.c -e symvers -s symvers... objects..." >&2
	exit 2
}
for f in $symvers; do
	[ -r "$f" ] || { echo "ERROR: modpost: cannot read $f" >&2; exit 1; }
done

# The licence, from the objects' module information (.modinfo).
license=
for obj; do
	# Through a file: a build chroot need not have /dev/stdout.
	l=
	if ${OBJCOPY:-objcopy} -O binary -j .modinfo "$obj" "$out.modinfo" 2>/dev/null; then
		l=$(tr '\0' '\n' <"$out.modinfo" | sed -n 's/^license=//p' | head -n 1)
	fi
	rm -f "$out.modinfo"
	[ -n "$l" ] && license=$l
done
if [ -z "$license" ]; then
	echo "ERROR: modpost: missing MODULE_LICENSE() in ${1%.tmp}" >&2
	exit 1
fi
# The licences the kernel takes as GPL-compatible.
case $license in
"GPL" | "GPL v2" | "GPL and additional rights" | "Dual BSD/GPL" | "Dual MIT/GPL" | "Dual MPL/GPL")
	gpl=1 ;;
*) gpl=0 ;;
esac

# Exports made in the objects themselves (see <linux/export.h>).
nm "$@" | sed -n -e 's/^[0-9a-f]* t __sim_gpl_export_\(.*\)$/\1 EXPORT_SYMBOL_GPL/p' \
	-e 's/^[0-9a-f]* t __sim_export_\(.*\)$/\1 EXPORT_SYMBOL/p' | LC_ALL=C sort -u |
	awk -v name="$name" '{ print $1, name, $2 }' >"$out.tmp"

# Undefined symbols not defined by another of the module's objects, nor
# by the .mod.c written below (the module's record).
nm "$@" | awk '$1 == "U" && $2 != "__this_module" { u[$2] = 1 } NF == 3 && $2 ~ /^[A-Z]$/ && $2 != "U" { d[$3] = 1 }
	END { for (s in u) if (!(s in d)) print s }' | LC_ALL=C sort >"$out.undef"

# symbol -> module, from the kernel's and the other modules' exports.
cat /dev/null $symvers | awk -v name="$name" -v check="$check" -v gpl="$gpl" '
	FILENAME != "-" && $2 != name { owner[$1] = $2; gplonly[$1] = $3 == "EXPORT_SYMBOL_GPL"; next }
	FILENAME == "-" {
		# The sanitizer, coverage and stack-protector hooks of the
		# compiler: a kernel built with those options provides them
		# itself, as the linker provides the bounds of a section.
		if ($1 ~ /^__(asan|ubsan|kasan|sanitizer|sancov)_/ || $1 == "__stack_chk_fail" ||
		    $1 ~ /^__(start|stop)___sancov_/)
			next
		if ($1 in owner) {
			if (gplonly[$1] && !gpl) {
				printf "ERROR: modpost: GPL-incompatible module %s.ko uses GPL-only symbol '\''%s'\''\n", name, $1 > "/dev/stderr"
				bad = 1
			}
			if (owner[$1] != "vmlinux" && !(owner[$1] in seen)) {
				seen[owner[$1]] = 1
				deps = deps (deps == "" ? "" : ",") owner[$1]
			}
		} else if (check == 1) {
			printf "ERROR: modpost: \"%s\" [%s.ko] undefined!\n", $1, name > "/dev/stderr"
			bad = 1
		} else if (check == 2) {
			printf "WARNING: modpost: \"%s\" [%s.ko] undefined!\n", $1, name > "/dev/stderr"
		}
	}
	END {
		if (bad)
			exit 1
		print deps
	}' $symvers - <"$out.undef" >"$out.deps" || {
	rm -f "$out.tmp" "$out.undef" "$out.deps"
	exit 1
}

deps=$(cat "$out.deps")
rm -f "$out.undef" "$out.deps"
cat >"$modc.tmp" <<EOT
/* Written by modpost: the module's record, its name and the modules it uses. */
#include <linux/module.h>

struct module __this_module = {
	.name = KBUILD_MODNAME,
	.state = MODULE_STATE_UNFORMED,
};

MODULE_INFO(name, KBUILD_MODNAME);
MODULE_INFO(depends, "$deps");
EOT
mv "$modc.tmp" "$modc"
mv "$out.tmp" "$out"
