#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
#
# The stand-in's modpost: every symbol a module leaves undefined must be
# exported by the kernel or by another module, else the build fails naming
# it; the module's .mod.c records its name and the modules whose exports it
# uses, which loading it needs.
#
#   modpost.sh [-u] -n <module> -o <module.mod.c> -e <module.symvers>
#              -s <symvers> [-s <symvers> ...] <object>...
#
# A symvers file has one export a line: "<symbol> <module>", with module
# "vmlinux" for the kernel's own. The module's own exports are written to
# -e in the same form. -u leaves undefined symbols unchecked (a test module
# that links against its test's fixture), while still recording what it
# uses of other modules.
set -eu

check=1
name= modc= out=
symvers=
while getopts un:o:e:s: opt; do
	case $opt in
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
	echo "usage: modpost.sh [-u] -n module -o mod.c -e symvers -s symvers... objects..." >&2
	exit 2
}
for f in $symvers; do
	[ -r "$f" ] || { echo "ERROR: modpost: cannot read $f" >&2; exit 1; }
done

# Exports made in the objects themselves (see <linux/export.h>).
nm "$@" | sed -n 's/^[0-9a-f]* t __sim_export_\(.*\)$/\1/p' | LC_ALL=C sort -u |
	sed "s/\$/ $name/" >"$out.tmp"

# Undefined symbols not defined by another of the module's objects, nor
# by the .mod.c written below (the module's record).
nm "$@" | awk '$1 == "U" && $2 != "__this_module" { u[$2] = 1 } NF == 3 && $2 ~ /^[A-Z]$/ && $2 != "U" { d[$3] = 1 }
	END { for (s in u) if (!(s in d)) print s }' | LC_ALL=C sort >"$out.undef"

# symbol -> module, from the kernel's and the other modules' exports.
cat /dev/null $symvers | awk -v name="$name" -v check="$check" '
	FILENAME != "-" && $2 != name { owner[$1] = $2; next }
	FILENAME == "-" {
		# The sanitizer and stack-protector hooks of the compiler: a kernel
		# built with those options provides them itself.
		if ($1 ~ /^__(asan|ubsan|kasan|sanitizer)_/ || $1 == "__stack_chk_fail")
			next
		if ($1 in owner) {
			if (owner[$1] != "vmlinux" && !(owner[$1] in seen)) {
				seen[owner[$1]] = 1
				deps = deps (deps == "" ? "" : ",") owner[$1]
			}
		} else if (check) {
			printf "ERROR: modpost: \"%s\" [%s.ko] undefined!\n", $1, name > "/dev/stderr"
			bad = 1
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
