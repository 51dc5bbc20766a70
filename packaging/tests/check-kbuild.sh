#!/usr/bin/env bash
# Builds each kernel module directory out of tree, as DKMS does and as the
# module's own Makefile documents it, against a stand-in kernel build tree
# (kernel-tree-stand-in.sh) whose configuration enables none of our modules
# and whose include/ has its own, wrong, <linux/c2port.h>: every module must
# come out as a .ko with nothing copied into the kernel tree.
#   check-kbuild.sh SOURCE_DIR
set -euo pipefail

top=$1
status=0
fail() {
	echo "FAIL: $*" >&2
	status=1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/linux-build
bash "$top/packaging/tests/kernel-tree-stand-in.sh" "$tree" "$top/kernel/sim/include" "$work/calls" CONFIG_COMEDI=m
before=$(cd "$tree" && find . -type f | sort | xargs sha256sum)

# module directory, module
cases=(
	"drivers/misc/c2port core"
	"drivers/net dummy"
	"drivers/comedi/drivers ppidio"
)
for how in kbuild makefile; do
	rm -rf "$work/kernel"
	cp -r "$top/kernel" "$work/kernel"
	for entry in "${cases[@]}"; do
		read -r dir module <<<"$entry"
		m=$work/kernel/$dir
		if [[ $how == kbuild ]]; then
			make -s -C "$tree" M="$m" modules >"$work/log" 2>&1 || true
		else
			make -s -C "$m" KDIR="$tree" >"$work/log" 2>&1 || true
		fi
		if [[ -f $m/$module.ko ]]; then
			echo "ok: $how build of $dir gives $module.ko"
		else
			fail "$how build of $dir gives no $module.ko: $(tail -3 "$work/log" | xargs)"
		fi
	done
done
[[ $(cd "$tree" && find . -type f | sort | xargs sha256sum) == "$before" ]] ||
	fail "the builds changed the kernel tree"
exit $status
