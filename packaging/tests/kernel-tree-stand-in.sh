#!/usr/bin/env bash
# Writes a stand-in for a kernel build tree (no kernel headers may be
# installed here) that takes "make -C TREE M=<module dir> modules|clean" the
# way Kbuild does: it reads the tree's .config (the CONFIG_ lines given),
# exports KBUILD_EXTMOD, NOSTDINC_FLAGS and LINUXINCLUDE (the tree's own
# include/ first, then the stand-in kernel headers), includes the module
# directory's Kbuild file and compiles every object of obj-m from its .c file
# with the flags in Kbuild's order. As modpost does, it then puts the module
# information that the source declares (MODULE_LICENSE, MODULE_VERSION, ...)
# into the .modinfo section of the .ko, where modinfo, depmod and dkms read
# it. The .ko is an ELF object built against the stand-in headers, nothing a
# kernel could load. Objects in obj-y or in an unset obj-$(CONFIG_...) are
# not modules and give no .ko.
# The tree's include/linux/c2port.h is a decoy that stops the compiler: a
# module must find its own copy of that header first. Each call is appended
# to CALLS_FILE as "<target> M=<dir>".
#   kernel-tree-stand-in.sh TREE STAND_IN_INCLUDE CALLS_FILE [CONFIG_X=m]...
set -euo pipefail

tree=$1 sim_include=$(cd "$2" && pwd) calls=$3
shift 3
mkdir -p "$tree/include/linux"
printf '%s\n' "$@" >"$tree/.config"
printf '%s\n' '#error "the kernel tree'\''s own c2port.h: the module must use the one it ships"' \
	>"$tree/include/linux/c2port.h"
# Recipe lines start with a tab.
cat >"$tree/Makefile" <<EOF
export KBUILD_EXTMOD := \$(M)
export NOSTDINC_FLAGS :=
export LINUXINCLUDE := -I$tree/include -I$sim_include
modules clean:
	@echo "\$@ M=\$(M)" >>$calls
	@test -f \$(M)/Kbuild
	@\$(MAKE) --no-print-directory -f $tree/build.mk src=\$(M) \$@
EOF
cat >"$tree/build.mk" <<'EOF'
here := $(dir $(lastword $(MAKEFILE_LIST)))
include $(here).config
obj-m :=
obj-y :=
include $(src)/Kbuild
modules := $(patsubst %.o,%,$(filter %.o,$(obj-m)))
modules: $(patsubst %,$(src)/%.ko,$(modules))
	@test -n "$(modules)" || { echo "$(src)/Kbuild builds no module"; exit 1; }
c_flags = $(NOSTDINC_FLAGS) $(LINUXINCLUDE) -D__KERNEL__ $(ccflags-y) $(CFLAGS_$*.o) \
	'-DKBUILD_MODNAME="$*"'
$(src)/%.ko: $(src)/%.c
	$(CC) $(c_flags) -c -o $(src)/$*.o $<
	$(CC) $(c_flags) -E -P $< | python3 $(here)modinfo.py $* >$(src)/$*.modinfo
	objcopy --add-section .modinfo=$(src)/$*.modinfo \
		--set-section-flags .modinfo=alloc,readonly $(src)/$*.o $@
clean:
	rm -f $(src)/*.ko $(src)/*.o $(src)/*.modinfo
.PHONY: modules clean
EOF
# The stand-in headers keep each MODULE_INFO(tag, value) as a record with
# .tag and .value; in the preprocessed source those are string literals.
cat >"$tree/modinfo.py" <<'EOF'
import ast
import re
import sys

STRING = r'"(?:[^"\\]|\\.)*"'
STRINGS = r"((?:" + STRING + r"\s*)+)"


def joined(literals):
    return "".join(ast.literal_eval(s) for s in re.findall(STRING, literals))


entries = [(joined(tag), joined(value))
           for tag, value in re.findall(r"\.tag = " + STRINGS + r", \.value = " + STRINGS, sys.stdin.read())]
if "name" not in (tag for tag, _ in entries):
    entries.insert(0, ("name", sys.argv[1]))
sys.stdout.write("".join(f"{tag}={value}\0" for tag, value in entries))
EOF
