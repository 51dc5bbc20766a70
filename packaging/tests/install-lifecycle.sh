#!/usr/bin/env bash
# Runs as root on a throwaway system (the sandbox, or a chroot of another
# release): installs every package of a build with apt (no recommended
# packages, so no kernel headers), uses what they installed, runs dkms install
# and remove against stand-in kernels whose packages have modules of our
# modules' names, reinstalls and installs over them, upgrades them to a newer
# version and goes back, lets a kernel arrive later and another go, removes
# and purges them, and checks that every other package's files are as they
# were before, the kernel's modules and the diverted test program included.
# After every step each kernel package's files are unchanged (dpkg --verify).
#   install-lifecycle.sh DEB_DIR COMMAND_WORDS
# COMMAND_WORDS: the file of orvex's command words (one a line with its options,
# from its command table) whose commands the completion must offer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

deb_dir=$(cd "$1" && pwd)
words_file=${2:?usage: install-lifecycle.sh DEB_DIR COMMAND_WORDS}
# A line of the file is a command word and its options; the line of help words begins with "-".
command_words=$(
	awk '$1 !~ /^-/ { print $1 }' "$words_file"
	echo help
)
command_words=$(sort <<<"$command_words" | xargs)
[[ $command_words == *" "* ]] || {
	echo "FAIL: $words_file holds no command words" >&2
	exit 1
}
shopt -s nullglob
debs=("$deb_dir"/*.deb)
test_debs=("$deb_dir"/vantreos-test_*.deb)
((${#debs[@]} > 0 && ${#test_debs[@]} == 1)) ||
	die "$deb_dir holds no packages or not one vantreos-test package"
test_deb=${test_debs[0]}
version=$(dpkg-deb --field "$test_deb" Version)
packages=()
for deb in "${debs[@]}"; do
	packages+=("$(dpkg-deb --field "$deb" Package)")
done
dkms_modules=(vantreos-c2port vantreos-dummy vantreos-ppidio)
export LC_ALL=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export DEBIAN_FRONTEND=noninteractive
step() { echo "==> $*"; }
checksum() { md5sum <"$1" | cut -d' ' -f1; }
# The lines of "dpkg --verify" for every package; compared before and after,
# so that differences the machine had already do not count.
verify_all() { dpkg --verify 2>&1 | sort || true; }
package_status() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null || true; }

make_work

for package in "${packages[@]}"; do
	[[ $(package_status "$package") != ii* ]] || die "$package is already installed here"
done

step "state before"
verify_all >"$work/verify.before"
owner_of_test=$(dpkg-query -S /usr/bin/test 2>/dev/null | cut -d: -f1 || true)
declare -A before=()
for path in /usr/bin/test /usr/share/man/man1/test.1.gz "/usr/bin/["; do
	[[ -e $path ]] && before[$path]=$(checksum "$path")
done
echo "/usr/bin/test belongs to: ${owner_of_test:-no package}"
# Kernel headers or images must never come along (dkms only recommends the
# headers); the stand-in kernel below is a package of another name.
no_kernel_headers() {
	local found
	found=$(dpkg -l 'linux-*' 2>/dev/null | awk '$1 ~ /^[a-z][a-zA-Z]/ && $2 ~ /^linux-(headers|image)-/ && substr($1, 2, 1) != "n" {print $2}' || true)
	[[ -z $found ]] || fail "kernel packages arrived $1: $found"
}
no_kernel_headers "before installing"
dkms_status() { dkms status 2>&1 | grep -E '^vantreos-(c2port|dummy|ppidio)[/,]' | sort || true; }
[[ -z $(dkms_status) ]] || fail "dkms already knows our modules: $(dkms_status)"

step "an installation aborted right after preinst"
# What dpkg runs when unpacking fails: preinst install, then postrm abort-install.
mkdir "$work/control"
dpkg-deb --control "$test_deb" "$work/control"
"$work/control/preinst" install >/dev/null
[[ $(dpkg-divert --listpackage /usr/bin/test) == vantreos-test ]] || fail "preinst did not divert /usr/bin/test"
[[ -n ${before[/usr/bin/test]:-} && $(checksum /usr/bin/test) == "${before[/usr/bin/test]}" ]] ||
	fail "/usr/bin/test changed while preinst ran"
"$work/control/postrm" abort-install >/dev/null
[[ -z $(dpkg-divert --listpackage /usr/bin/test) ]] || fail "postrm abort-install left the diversion"
[[ ! -e /usr/bin/test.distrib ]] || fail "postrm abort-install left /usr/bin/test.distrib"
[[ $(checksum /usr/bin/test) == "${before[/usr/bin/test]}" ]] || fail "/usr/bin/test changed by the aborted installation"

step "a foreign file where the diverted program would go"
echo foreign >/usr/bin/test.distrib
if "$work/control/preinst" install 2>/dev/null; then
	fail "preinst diverted /usr/bin/test onto a foreign /usr/bin/test.distrib"
	"$work/control/postrm" abort-install >/dev/null || true
fi
[[ $(cat /usr/bin/test.distrib) == foreign ]] || fail "preinst changed a foreign /usr/bin/test.distrib"
[[ -z $(dpkg-divert --listpackage /usr/bin/test) ]] || fail "preinst diverted /usr/bin/test all the same"
rm /usr/bin/test.distrib

step "apt-get install --no-install-recommends ./*.deb"
# Prints what dpkg and the dkms scripts said; fails on warnings and on any
# kernel headers in sight.
apt_install() {
	local log=$work/apt.log
	if ! apt-get install -y --no-install-recommends "$@" >"$log" 2>&1; then
		cat "$log" >&2
		die "apt-get install $* failed"
	fi
	grep -E '^(Loading new|Building for|Module build|kernel headers|E:|W:|dpkg: warning)' "$log" || true
	# apt notes that it reads local packages as root; nothing else may warn.
	if grep -E '^(W|E):|dpkg: warning' "$log" | grep -q -v 'Download is performed unsandboxed'; then
		fail "apt-get install warned (lines above)"
	fi
	# dkms may advise installing the running kernel's headers; none may come.
	if grep -E -q '^(Selecting previously unselected package|Unpacking|Setting up) linux-(headers|image)' "$log"; then
		fail "apt-get install brought kernel packages: $(grep -E '^Unpacking linux-' "$log" | xargs)"
	fi
	no_kernel_headers "with apt-get install"
}
apt_install "${debs[@]}"
for package in "${packages[@]}"; do
	[[ $(package_status "$package") == ii* ]] || fail "$package is not installed: $(package_status "$package")"
done

step "dkms knows the modules (added: no kernel headers here to build them)"
dkms_status
for module in "${dkms_modules[@]}"; do
	dkms_status | grep -qx "$module/$version: added" || fail "dkms status does not list $module/$version as added"
done
[[ $(dkms_status | wc -l) == "${#dkms_modules[@]}" ]] || fail "dkms status lists more than our modules"

step "dpkg --verify after installing"
verify_all >"$work/verify.installed"
diff -u "$work/verify.before" "$work/verify.installed" ||
	fail "dpkg --verify changed by installing (lines above)"

# A changed file must show, or the comparisons above and below prove nothing.
completion=/usr/share/bash-completion/completions/orvex
cp -p "$completion" "$work/completion"
echo >>"$completion"
dpkg --verify orvex | grep -q "$completion" || fail "dpkg --verify does not see a changed file"
cp -p "$work/completion" "$completion"
[[ -z $(dpkg --verify "${packages[@]}") ]] || fail "dpkg --verify finds the installed packages changed"

step "the diverted test program"
[[ $(dpkg-divert --listpackage /usr/bin/test) == vantreos-test ]] ||
	fail "/usr/bin/test is not diverted by vantreos-test"
[[ $(dpkg-divert --truename /usr/bin/test) == /usr/bin/test.distrib ]] ||
	fail "/usr/bin/test is not diverted to /usr/bin/test.distrib"
ours=$(awk '$2 == "usr/bin/test" {print $1}' /var/lib/dpkg/info/vantreos-test.md5sums)
[[ -n $ours && $(checksum /usr/bin/test) == "$ours" ]] || fail "/usr/bin/test is not vantreos-test's program"
for path in /usr/bin/test /usr/share/man/man1/test.1.gz; do
	[[ -n ${before[$path]:-} ]] || continue
	diverted=${path/%test/test.distrib}
	diverted=${diverted/%test.1.gz/test.distrib.1.gz}
	[[ -e $diverted && $(checksum "$diverted") == "${before[$path]}" ]] ||
		fail "the earlier $path is not kept unchanged as $diverted"
done
[[ -z ${before["/usr/bin/["]:-} || $(checksum "/usr/bin/[") == "${before["/usr/bin/["]}" ]] ||
	fail "/usr/bin/[ changed"

step "kernels whose own modules carry our modules' names, each owned by a package"
# The module loader and dkms find modules by name under /lib/modules/<kernel>:
# a kernel package with dummy.ko, core.ko and ppidio.ko of its own (built by
# the project's Kbuild stand-in from our sources without their MODULE_VERSION,
# ELF objects) shows whether installing and removing ours leaves them be. dkms
# compares the version a module states with ours, so one kernel's modules
# state none and the other's a newer, the same and an older version than ours
# ("-": none). The third keeps its modules where out-of-tree ones go, beside
# the directory dkms uses. No kernel headers may be installed here: the build
# trees are the Kbuild stand-in's (tree.sh).
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kernel_sources=$(cd "$here/../../kernel" && pwd)
#     kernel           where    core  dummy     ppidio
kernel_table="
9.9.9-stand-in   kernel   -     -         -
9.9.7-versioned  kernel   9.0   $version  0.1.6
9.9.6-updates    updates  -     -         -
"
declare -A module_dir=([vantreos-c2port]=drivers/misc/c2port [vantreos-dummy]=drivers/net
	[vantreos-ppidio]=drivers/comedi/drivers)
declare -A module_name=([vantreos-c2port]=core [vantreos-dummy]=dummy [vantreos-ppidio]=ppidio)
# Ours are installed under names of their own, which no kernel has.
declare -A our_name=([vantreos-c2port]=vantreos_core [vantreos-dummy]=vantreos_dummy
	[vantreos-ppidio]=vantreos_ppidio)
cp -r "$kernel_sources" "$work/kernel-sources"
for module in "${dkms_modules[@]}"; do
	sed -i '/^MODULE_VERSION(/d' "$work/kernel-sources/${module_dir[$module]}/${module_name[$module]}.c"
done
for module in "${dkms_modules[@]}"; do
	dir=${module_dir[$module]} name=${module_name[$module]}
	make -s -C "$kernel_sources/sim/kbuild" M="$work/kernel-sources/$dir" modules >"$work/kbuild.log" 2>&1 || {
		cat "$work/kbuild.log" >&2
		fail "the Kbuild stand-in does not build ${module_dir[$module]}"
	}
done
kernels=()
declare -A stated=()
# Each tree notes every make run in it as "<goal> M=<dir>" in $calls, and
# carries a linux/c2port.h of its own that stops the compiler: the core must
# find the one it ships first.
calls=$work/kbuild-calls
build_tree() {	# build_tree <kernel version> [CONFIG_X=m ...]
	local tree=/lib/modules/$1/build
	shift
	sh "$kernel_sources/sim/kbuild/tree.sh" "$tree" "$@"
	sed -i "1i \$(shell echo '\$(MAKECMDGOALS) M=\$(M)' >>$calls)" "$tree/Makefile"
	mkdir -p "$tree/include/linux"
	echo '#error "the kernel tree'\''s own c2port.h: the module must use the one it ships"' \
		>"$tree/include/linux/c2port.h"
}
declare -A kernel_ko=()
# kernel_package KERNEL WHERE VERSIONS...: the stand-in kernel's package,
# installed with its modules indexed and its build tree.
kernel_package() {
	local k=$1 where=$2 kernel_root module dir name v i
	shift 2
	local versions=("$@")
	kernel_root=$work/kernel-package-$k
	mkdir -p "$kernel_root/DEBIAN" "$kernel_root/lib/modules/$k"
	i=0
	for module in "${dkms_modules[@]}"; do
		dir=${module_dir[$module]} name=${module_name[$module]} v=${versions[i++]}
		stated[$k/$name]=${v#-}
		case $where in
		kernel) kernel_ko[$k/$name]=kernel/$dir/$name.ko ;;
		*) kernel_ko[$k/$name]=$where/$name.ko ;;
		esac
		ko=$kernel_root/lib/modules/$k/${kernel_ko[$k/$name]}
		mkdir -p "${ko%/*}"
		if [[ $v == - ]]; then
			cp "$work/kernel-sources/$dir/$name.ko" "$ko"
		else
			objcopy -O binary --only-section=.modinfo "$work/kernel-sources/$dir/$name.ko" "$work/modinfo"
			printf 'version=%s\0' "$v" >>"$work/modinfo"
			objcopy --update-section .modinfo="$work/modinfo" "$work/kernel-sources/$dir/$name.ko" "$ko"
		fi
		echo "${kernel_ko[$k/$name]}" >>"$kernel_root/lib/modules/$k/modules.order"
	done
	: >"$kernel_root/lib/modules/$k/modules.builtin"
	: >"$kernel_root/lib/modules/$k/modules.builtin.modinfo"
	cat >"$kernel_root/DEBIAN/control" <<CONTROL
Package: stand-in-kernel-modules-$k
Version: 1
Architecture: all
Maintainer: install test <test@vantreos.invalid>
Description: modules of a stand-in kernel, named as ours
CONTROL
	dpkg-deb --build --root-owner-group "$kernel_root" "$work/kernel-$k.deb" >/dev/null
	dpkg -i "$work/kernel-$k.deb" >"$work/dpkg.log" 2>&1 || {
		cat "$work/dpkg.log" >&2
		fail "the stand-in kernel package of $k does not install"
	}
	depmod "$k"
	build_tree "$k" CONFIG_COMEDI=m
}
while read -r k where versions; do
	[[ -n $k ]] || continue
	kernels+=("$k")
	read -r -a versions <<<"$versions"
	kernel_package "$k" "$where" "${versions[@]}"
done <<<"$kernel_table"
build_tree 9.9.8-no-comedi

# What the module loader finds for each module of ours and for the kernel's
# of the same name, and that no file of the kernels' packages changed. WHICH
# is "ours" (ours installed for every kernel, at version $our_version) or
# "kernel" (none of ours left).
our_version=$version
kernel_modules_in_use() {
	local which=$1 when=$2 k module name ours dir want got
	for k in "${kernels[@]}"; do
		for module in "${dkms_modules[@]}"; do
			name=${module_name[$module]} ours=${our_name[$module]} dir=${module_dir[$module]}
			want=/lib/modules/$k/${kernel_ko[$k/$name]}
			got=$(modinfo -k "$k" -n "$name" 2>&1 || true)
			[[ $got == "$want" ]] || fail "$when: modinfo -n $name for $k finds [$got], not the kernel's $want"
			got=$(modinfo -k "$k" -n "$ours" 2>&1 || true)
			case $which in
			ours)
				want=/lib/modules/$k/updates/dkms/$ours.ko
				[[ $got == "$want" ]] || fail "$when: modinfo -n $ours for $k finds [$got], not $want"
				got=$(modinfo -k "$k" -F version "$ours" 2>&1 || true)
				[[ $got == "$our_version" ]] ||
					fail "$when: the $ours for $k has version [$got], not $our_version"
				;;
			kernel)
				[[ $got == *"not found"* ]] || fail "$when: modinfo -n $ours for $k still finds [$got]"
				got=$(find "/lib/modules/$k" -name "$ours.ko*")
				[[ -z $got ]] || fail "$when: $k still has $(xargs <<<"$got")"
				;;
			esac
		done
		got=$(dpkg --verify "stand-in-kernel-modules-$k" 2>&1)
		[[ -z $got ]] || fail "$when: dpkg --verify stand-in-kernel-modules-$k: $(xargs <<<"$got")"
	done
}
# The kernel's name loads ours through the package's modprobe.d rule while
# the package is installed (the kernel's module where ours is not installed,
# never in place of ours that fails to load).
modprobe_rule() {
	local which=$1 when=$2 module name rule remove
	for module in "${dkms_modules[@]}"; do
		name=${module_name[$module]}
		rule=$(modprobe -c 2>/dev/null | grep "^install $name " || true)
		# "modprobe -r" of the kernel's name unloads ours when ours is loaded.
		remove=$(modprobe -c 2>/dev/null | grep "^remove $name " || true)
		case $which in
		present)
			[[ $rule == "install $name if /sbin/modinfo -F name ${our_name[$module]} >/dev/null 2>&1; then /sbin/modprobe --ignore-install ${our_name[$module]} \$CMDLINE_OPTS; else /sbin/modprobe --ignore-install $name \$CMDLINE_OPTS; fi" ]] ||
				fail "$when: modprobe's rule for $name is [$rule]"
			[[ $remove == "remove $name if [ -d /sys/module/${our_name[$module]} ]; then /sbin/modprobe -r --ignore-remove ${our_name[$module]}; else /sbin/modprobe -r --ignore-remove $name; fi" ]] ||
				fail "$when: modprobe's removal rule for $name is [$remove]" ;;
		absent) [[ -z $rule$remove ]] || fail "$when: modprobe still has [$rule$remove]" ;;
		esac
	done
}
for k in "${kernels[@]}"; do
	for module in "${dkms_modules[@]}"; do
		name=${module_name[$module]}
		got=$(modinfo -k "$k" -F version "$name" 2>/dev/null || true)
		[[ $got == "${stated[$k/$name]}" ]] || fail "$k's own $name.ko has version [$got], not [${stated[$k/$name]}]"
	done
done
kernel_modules_in_use kernel "before dkms install"

# dkms says so when it keeps a kernel's module in use instead of ours, and
# when it moves one aside or back: neither may happen.
dkms_untouched() {	# dkms_untouched WHAT [LOG]
	local log=${2:-$work/dkms.log}
	! grep -q -i -e 'will not replace' -e 'is not newer' -e 'pre-existing' -e 'archiv' -e 'restor' "$log" ||
		fail "$1: $(grep -i -e 'will not replace' -e 'is not newer' -e 'pre-existing' -e 'archiv' -e 'restor' "$log" | xargs)"
}

step "dkms install: ours go to updates/dkms, the kernel's stay"
for k in "${kernels[@]}"; do
	for module in "${dkms_modules[@]}"; do
		: >"$calls"
		dkms install -m "$module" -v "$version" -k "$k" >"$work/dkms.log" 2>&1 ||
			fail "dkms install $module for $k failed: $(tail -3 "$work/dkms.log" | xargs)"
		want="modules M=/var/lib/dkms/$module/$version/build/${module_dir[$module]}"
		grep -qxF "$want" "$calls" || fail "dkms install $module ran [$(xargs <"$calls")], not make ... $want"
		dkms_untouched "dkms install $module for $k"
		dkms status -m "$module" -v "$version" -k "$k" 2>/dev/null | grep -q ': installed$' ||
			fail "dkms does not list $module as installed for $k"
	done
done
kernel_modules_in_use ours "after dkms install"
modprobe_rule present "after installing"
: >"$calls"
rc=0
dkms build -m vantreos-ppidio -v "$version" -k 9.9.8-no-comedi >"$work/dkms.log" 2>&1 || rc=$?
[[ $rc == 77 && ! -s $calls ]] || fail "dkms build of ppidio for a kernel without comedi: status $rc, calls [$(xargs <"$calls")]"
dkms_status

# dkms_for_each ACTION: dkms ACTION of every module for every kernel, each one
# that fails named.
dkms_for_each() {
	local k module
	for k in "${kernels[@]}"; do
		for module in "${dkms_modules[@]}"; do
			dkms "$1" -m "$module" -v "$version" -k "$k" >"$work/dkms.log" 2>&1 ||
				fail "dkms $1 $module for $k failed: $(tail -3 "$work/dkms.log" | xargs)"
		done
	done
}

step "dkms remove: the kernel's own modules are in use again"
dkms_for_each remove
kernel_modules_in_use kernel "after dkms remove"
dkms_for_each install
kernel_modules_in_use ours "after dkms install again"

step "apt-get install --reinstall, then dpkg -i over it (an upgrade in place)"
apt_install --reinstall "${debs[@]}"
dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1 || {
	cat "$work/dpkg.log" >&2
	fail "dpkg -i failed"
}
grep -q 'dpkg: warning' "$work/dpkg.log" && fail "dpkg -i warned: $(grep 'dpkg: warning' "$work/dpkg.log")"
no_kernel_headers "with dpkg -i"
# The old package's prerm removes our modules, the new one's postinst
# builds and installs them again for every kernel with a build tree.
for k in "${kernels[@]}"; do
	for module in "${dkms_modules[@]}"; do
		dkms status -m "$module" -v "$version" -k "$k" 2>/dev/null | grep -q ': installed$' ||
			fail "after the upgrade dkms status says: $(dkms_status | xargs)"
	done
done
kernel_modules_in_use ours "after the upgrade"
[[ $(dpkg-divert --truename /usr/bin/test) == /usr/bin/test.distrib ]] || fail "the diversion is gone after the upgrade"
[[ $(checksum /usr/bin/test.distrib) == "${before[/usr/bin/test]:-}" ]] ||
	fail "/usr/bin/test.distrib changed by the upgrade"
[[ $(checksum /usr/bin/test) == "$ours" ]] || fail "/usr/bin/test is not vantreos-test's program after the upgrade"
dkms_untouched "the upgrade in place" "$work/dpkg.log"

# dkms_packages_at VERSION DIR: our dkms packages as a later release would
# ship them, at VERSION (the same sources, stating VERSION), in DIR.
dkms_packages_at() {
	local new=$1 out=$2 module deb root
	mkdir -p "$out"
	for module in "${dkms_modules[@]}"; do
		deb=("$deb_dir/$module-dkms_${version}_all.deb")
		root=$work/repack-$module
		rm -rf "$root"
		dpkg-deb -R "${deb[0]}" "$root"
		mv "$root/usr/src/$module-$version" "$root/usr/src/$module-$new"
		sed -i "s/^PACKAGE_VERSION=.*/PACKAGE_VERSION=\"$new\"/" "$root/usr/src/$module-$new/dkms.conf"
		sed -i "s/^MODULE_VERSION(\".*\");/MODULE_VERSION(\"$new\");/" \
			"$root/usr/src/$module-$new/${module_dir[$module]}/${module_name[$module]}.c"
		sed -i "s/^Version: .*/Version: $new/" "$root/DEBIAN/control"
		sed -i "s/^DKMS_VERSION=.*/DKMS_VERSION=$new/" "$root/DEBIAN/postinst" "$root/DEBIAN/prerm"
		(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
		dpkg-deb --build --root-owner-group "$root" "$out/$module-dkms_${new}_all.deb" >/dev/null
	done
}
# dkms_dpkg_i WHAT DEB...: dpkg -i over the installed packages; the old
# version's prerm takes its modules away, the new one's postinst builds and
# installs its own for every kernel with a build tree.
dkms_dpkg_i() {
	local what=$1
	shift
	dpkg -i "$@" >"$work/dpkg.log" 2>&1 || {
		cat "$work/dpkg.log" >&2
		fail "$what: dpkg -i failed"
	}
	grep 'dpkg: warning' "$work/dpkg.log" | grep -v 'downgrading' | grep -q . &&
		fail "$what: dpkg -i warned: $(grep 'dpkg: warning' "$work/dpkg.log" | xargs)"
	dkms_untouched "$what" "$work/dpkg.log"
	local k module
	for k in "${kernels[@]}"; do
		for module in "${dkms_modules[@]}"; do
			dkms status -m "$module" -v "$our_version" -k "$k" 2>/dev/null | grep -q ': installed$' ||
				fail "$what: dkms does not list $module/$our_version as installed for $k"
		done
	done
	[[ -z $(dkms_status | grep -v -F "/$our_version,") ]] ||
		fail "$what: dkms lists another version: $(dkms_status | xargs)"
	kernel_modules_in_use ours "$what"
}

step "an upgrade to a newer version of the modules, then back (a downgrade)"
newer=$version.1
dkms_packages_at "$newer" "$work/newer"
our_version=$newer
dkms_dpkg_i "the upgrade to $newer" "$work/newer"/*.deb
our_version=$version
dkms_dpkg_i "the downgrade to $version" "$deb_dir"/vantreos-*-dkms_"$version"_all.deb
grep -q "downgrading" "$work/dpkg.log" || fail "dpkg -i of $version did not downgrade: $(xargs <"$work/dpkg.log")"

step "a kernel arriving later, a kernel removed"
# Its package's postinst runs the hooks in /etc/kernel/postinst.d, its
# prerm those in /etc/kernel/prerm.d, each given the kernel's version.
later=9.9.5-later
kernel_package "$later" kernel - - -
kernels+=("$later")
run-parts --arg="$later" --arg="/boot/vmlinuz-$later" /etc/kernel/postinst.d >"$work/dkms.log" 2>&1 ||
	fail "/etc/kernel/postinst.d for $later failed: $(tail -3 "$work/dkms.log" | xargs)"
dkms_untouched "dkms for the kernel arriving later"
for module in "${dkms_modules[@]}"; do
	dkms status -m "$module" -v "$version" -k "$later" 2>/dev/null | grep -q ': installed$' ||
		fail "after /etc/kernel/postinst.d, dkms does not list $module as installed for $later: $(dkms_status | xargs)"
done
kernel_modules_in_use ours "after a kernel arrived"
run-parts --arg="$later" --arg="/boot/vmlinuz-$later" /etc/kernel/prerm.d >"$work/dkms.log" 2>&1 ||
	fail "/etc/kernel/prerm.d for $later failed: $(tail -3 "$work/dkms.log" | xargs)"
dkms_untouched "dkms for the kernel removed"
got=$(dpkg --verify "stand-in-kernel-modules-$later" 2>&1)
[[ -z $got ]] || fail "$later's prerm hooks: dpkg --verify stand-in-kernel-modules-$later: $(xargs <<<"$got")"
dpkg -P "stand-in-kernel-modules-$later" >"$work/dpkg.log" 2>&1 || fail "dpkg -P of $later's package failed"
rm -rf "/lib/modules/$later/build"
unset 'kernels[-1]'
[[ -z $(dkms_status | grep -F "$later") ]] || fail "dkms still lists $later: $(dkms_status | xargs)"
left=$(find "/lib/modules/$later" -mindepth 1 2>/dev/null | grep -v -E '/modules\.[a-z.]+$' || true)
[[ -z $left ]] || fail "the removed kernel's /lib/modules/$later keeps $(xargs <<<"$left")"
rm -rf "/lib/modules/$later"
kernel_modules_in_use ours "after a kernel went"

step "the installed programs, found through the search path"
[[ $(command -v orvex) == /usr/bin/orvex ]] || fail "orvex is not /usr/bin/orvex on the search path"
for command in help about; do
	if out=$(orvex "$command" 2>"$work/err"); then
		[[ ! -s $work/err ]] || fail "orvex $command wrote to standard error: $(cat "$work/err")"
	else
		fail "orvex $command exited with status $?"
	fi
	case $command in
	help) want='VantreOS Manager (orvex) v' ;;
	about) want='orvex is the management tool for VantreOS' ;;
	esac
	grep -Fq -- "$want" <<<"$out" || fail "orvex $command does not print \"$want\""
done
# backup runs in the network module, which orvex opens from /usr/lib/orvex;
# signed out, it asks for the sign-in and ends with status 0.
mkdir "$work/home"
if out=$(HOME=$work/home orvex backup status 2>&1); then
	grep -q 'Please authenticate with your Vantre ID' <<<"$out" ||
		fail "orvex backup status, signed out, printed [$out]"
else
	fail "orvex backup status (the network module) failed: $out"
fi
run_test() {
	local want=$1 rc=0
	shift
	LC_ALL=C env test "$@" 2>"$work/err" || rc=$?
	[[ $rc == "$want" ]] || fail "env test $* exited with $rc, expected $want"
}
run_test 0 word
run_test 1 ''
run_test 1
run_test 2 a b
[[ $(cat "$work/err") == "test: missing argument after 'b'" ]] ||
	fail "env test a b wrote [$(cat "$work/err")]"
rc=0
LC_ALL=C /usr/bin/test a b 2>"$work/err" || rc=$?
[[ $rc == 2 && $(cat "$work/err") == "/usr/bin/test: missing argument after 'b'" ]] ||
	fail "/usr/bin/test a b: status $rc, wrote [$(cat "$work/err")]"

step "manual pages"
# A minimised system may tell dpkg to leave manual pages out.
if grep -rqs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
	echo "dpkg is set to leave out /usr/share/man here: manual pages not checked"
	pages=()
else
	pages=(orvex test)
fi
for page in "${pages[@]}"; do
	[[ $(man -w 1 "$page") == /usr/share/man/man1/$page.1.gz ]] ||
		fail "man finds $(man -w 1 "$page") for $page(1)"
	out=$(MANWIDTH=80 MANPAGER=cat man --warnings 1 "$page" 2>"$work/err") || fail "man $page failed"
	[[ ! -s $work/err ]] || fail "man --warnings 1 $page: $(cat "$work/err")"
	upper=${page^^}
	grep -q "^$upper(1)" <<<"$out" || fail "man 1 $page does not show $upper(1)"
done
if ((${#pages[@]})) && ! MANWIDTH=80 MANPAGER=cat man 1 test 2>/dev/null | grep -q mardle; then
	fail "man 1 test does not show this package's page"
fi

step "bash completion"
offered() { completion_offers "$completion" "$@"; }
while IFS='|' read -r words want; do
	read -r -a line <<<"$words"
	got=$(offered orvex "${line[@]}" '')
	[[ $got == "$want" ]] || fail "completion of [orvex $words ...] offers [$got], expected [$want]"
done < <(
	echo "|$command_words"
	cat <<'EOF'
remount|--help --readonly --readwrite -h -ro -rw
remount -ro|--help --readonly --readwrite -h -ro -rw
update|--help --yes -h -y
reboot|--firmware --help -fw -h
backup|--help -h add list remove restore status upload
mount|--help -h
EOF
)
got=$(offered orvex re)
[[ $got == "reboot remount" ]] || fail "completion of [orvex re] offers [$got]"
got=$(bash --norc --noprofile -c "source $completion; complete -p orvex")
[[ $got == "complete -F _orvex orvex" ]] || fail "the completion is not registered for orvex: $got"

step "orvex's postrm purge: the package list as a file, a link or a directory"
# Whatever is at the list's path goes, and nothing a link there points to.
orvex_debs=("$deb_dir"/orvex_*.deb)
mkdir "$work/orvex-control"
dpkg-deb --control "${orvex_debs[0]}" "$work/orvex-control"
package_list=/var/cache/apt/package_list.txt
outside=$work/outside
mkdir -p "$outside/dir"
echo keep >"$outside/file"
echo keep >"$outside/dir/file"
for kind in file directory link-to-file link-to-directory dangling-link; do
	case $kind in
	file) echo list >"$package_list" ;;
	directory) mkdir "$package_list" && ln -s "$outside/file" "$package_list/link" ;;
	link-to-file) ln -s "$outside/file" "$package_list" ;;
	link-to-directory) ln -s "$outside/dir" "$package_list" ;;
	dangling-link) ln -s /nonexistent/list "$package_list" ;;
	esac
	"$work/orvex-control/postrm" purge >"$work/postrm.log" 2>&1 ||
		fail "postrm purge with the list as a $kind: status $?, $(xargs <"$work/postrm.log")"
	if [[ -e $package_list || -L $package_list ]]; then
		fail "postrm purge left the list as a $kind"
		rm -rf "$package_list"
	fi
	[[ $(cat "$outside/file") == keep && $(cat "$outside/dir/file") == keep ]] ||
		fail "postrm purge with the list as a $kind changed what lies outside"
done
# /var/cache/apt itself a link: the purge does not go through it.
mv /var/cache/apt "$work/apt-cache"
ln -s "$work/apt-cache" /var/cache/apt
echo list >"$work/apt-cache/package_list.txt"
"$work/orvex-control/postrm" purge >/dev/null 2>&1 || fail "postrm purge through a linked /var/cache/apt failed"
[[ -f $work/apt-cache/package_list.txt ]] || fail "postrm purge removed a list through a linked /var/cache/apt"
rm /var/cache/apt "$work/apt-cache/package_list.txt"
mv "$work/apt-cache" /var/cache/apt

step "dpkg -r, then dpkg -P"
# "orvex lock" writes this list of the packages it holds; a purge takes it.
dpkg-query -W -f='${Package}\n' >/var/cache/apt/package_list.txt
dpkg -r "${packages[@]}" >"$work/dpkg.log" 2>&1 || {
	cat "$work/dpkg.log" >&2
	fail "dpkg -r failed"
}
[[ -z $(dkms_status) ]] || fail "dkms still knows after removal: $(dkms_status)"
for module in "${dkms_modules[@]}"; do
	[[ ! -e /var/lib/dkms/$module && ! -e /usr/src/$module-$version ]] ||
		fail "$module is left in /var/lib/dkms or /usr/src"
done
kernel_modules_in_use kernel "after dpkg -r"
modprobe_rule absent "after dpkg -r"
for path in /usr/bin/orvex /usr/share/man/man1/orvex.1.gz "$completion" \
	/usr/bin/test.distrib /usr/share/man/man1/test.distrib.1.gz; do
	[[ ! -e $path ]] || fail "$path is still there after removal"
done
[[ -z $(dpkg-divert --listpackage /usr/bin/test) ]] || fail "/usr/bin/test is still diverted"
[[ -z $(dpkg-divert --listpackage /usr/share/man/man1/test.1.gz) ]] ||
	fail "test.1.gz is still diverted"
for path in "${!before[@]}"; do
	[[ -e $path && $(checksum "$path") == "${before[$path]}" ]] || fail "$path is not as before"
done
[[ $(dpkg-query -S /usr/bin/test 2>/dev/null | cut -d: -f1 || true) == "$owner_of_test" ]] ||
	fail "/usr/bin/test no longer belongs to ${owner_of_test:-no package}"
# A package with maintainer scripts stays known to dpkg as "rc" until it is purged.
# The others are gone already, which dpkg -P notes with a warning.
[[ -e $package_list ]] || fail "dpkg -r (not a purge) took away $package_list"
dpkg -P "${packages[@]}" >"$work/dpkg.log" 2>&1 || {
	cat "$work/dpkg.log" >&2
	fail "dpkg -P failed"
}
[[ ! -e $package_list ]] || fail "dpkg -P orvex left $package_list"
kernel_modules_in_use kernel "after dpkg -P"
for k in "${kernels[@]}"; do
	dpkg -P "stand-in-kernel-modules-$k" >/dev/null
	rm -rf "/lib/modules/$k"
done
rm -rf /lib/modules/9.9.8-no-comedi
for package in "${packages[@]}"; do
	[[ -z $(package_status "$package") || $(package_status "$package") == un* ]] ||
		fail "$package is left as $(package_status "$package")"
done
[[ -z $(dpkg --audit 2>&1) ]] || fail "dpkg --audit: $(dpkg --audit 2>&1)"

step "dpkg --verify after removing"
verify_all >"$work/verify.removed"
diff -u "$work/verify.before" "$work/verify.removed" ||
	fail "dpkg --verify changed by installing and removing (lines above)"

finish "install, use and removal: all checks passed"
