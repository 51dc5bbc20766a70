#!/usr/bin/env bash
# Writes a stand-in for a kernel build tree (no kernel headers may be
# installed here) that takes "make -C TREE M=<module dir> modules|clean" the
# way Kbuild does: it reads the tree's .config (the CONFIG_ lines given),
# exports KBUILD_EXTMOD, NOSTDINC_FLAGS and LINUXINCLUDE (the tree's own
# include/ first, then the stand-in kernel headers), includes the module
# directory's Kbuild file and compiles every object of obj-m from its .c file
# with the flags in Kbuild's order, then writes a placeholder .ko. Objects in
# obj-y or in an unset obj-$(CONFIG_...) are not modules and give no .ko.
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
include $(dir $(lastword $(MAKEFILE_LIST))).config
obj-m :=
obj-y :=
include $(src)/Kbuild
modules := $(patsubst %.o,%,$(filter %.o,$(obj-m)))
modules: $(patsubst %,$(src)/%.ko,$(modules))
	@test -n "$(modules)" || { echo "$(src)/Kbuild builds no module"; exit 1; }
$(src)/%.ko: $(src)/%.c
	$(CC) $(NOSTDINC_FLAGS) $(LINUXINCLUDE) $(ccflags-y) $(CFLAGS_$*.o) '-DKBUILD_MODNAME="$*"' -fsyntax-only $<
	echo "stand-in module $*" >$@
clean:
	rm -f $(src)/*.ko
.PHONY: modules clean
EOF
