#!/usr/bin/env bash
# Checks what the built packages hold and declare: each package's files and
# only those its debian/<package>.install names, Depends covering every library a program links, stripped
# programs with their debug symbols in the -dbgsym packages, the network
# module kept private (no shlibs, no ldconfig), and dkms.conf files that name
# every module of their Kbuild files and build it exactly as Kbuild expects.
#   check-packages.sh SOURCE_DIR DEB_DIR VERSION
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

top=$1 dir=$2 version=$3
make_work
arch=$(dpkg --print-architecture)

deb_of() {
	local package=$1 architecture=$2
	local deb=$dir/${package}_${version}_$architecture.deb
	[[ -f $deb ]] || die "no package $(basename "$deb") in $dir"
	echo "$deb"
}
contents() { dpkg-deb --contents "$1" | awk '{print $6}' | sed 's|^\./|/|; s|/$||'; }
field() { dpkg-deb --field "$1" "$2"; }
unpack() { mkdir -p "$work/$2" && dpkg-deb -x "$1" "$work/$2"; }

declare -A wanted=(
	[orvex]="/usr/bin/orvex /usr/lib/orvex/orvex-network.so /usr/share/man/man1/orvex.1.gz
		/usr/share/bash-completion/completions/orvex /usr/share/zsh/vendor-completions/_orvex
		/usr/share/fish/vendor_completions.d/orvex.fish"
	[vantreos-test]="/usr/bin/test /usr/share/man/man1/test.1.gz"
	[vantreos-c2port-dkms]="/usr/src/vantreos-c2port-$version/dkms.conf
		/usr/src/vantreos-c2port-$version/drivers/misc/c2port/core.c
		/usr/src/vantreos-c2port-$version/drivers/misc/c2port/Kbuild
		/usr/src/vantreos-c2port-$version/include/linux/c2port.h
		/usr/lib/modprobe.d/vantreos-c2port.conf"
	[vantreos-dummy-dkms]="/usr/src/vantreos-dummy-$version/dkms.conf
		/usr/src/vantreos-dummy-$version/drivers/net/dummy.c
		/usr/src/vantreos-dummy-$version/drivers/net/Kbuild
		/usr/lib/modprobe.d/vantreos-dummy.conf"
	[vantreos-ppidio-dkms]="/usr/src/vantreos-ppidio-$version/dkms.conf
		/usr/src/vantreos-ppidio-$version/drivers/comedi/drivers/ppidio.c
		/usr/src/vantreos-ppidio-$version/drivers/comedi/drivers/Kbuild
		/usr/lib/modprobe.d/vantreos-ppidio.conf"
	[grub-efiexec-source]="/usr/src/grub-efiexec/grub-core/loader/efi/efiexec.c
		/usr/src/grub-efiexec/Makefile.core.def.efiexec
		/usr/share/doc/grub-efiexec-source/README"
)
# Where each package may put files at all: what its debian/<package>.install
# names (a path or glob installed as it is, or a file and the directory it
# goes to), everything below each of those, its documentation and its lintian
# overrides; one extended regular expression a line.
allowed() {
	local package=$1 source dest path
	echo "^/usr/share/doc/$package(/.*)?\$"
	echo "^/usr/share/lintian/overrides/$package\$"
	[[ -f $top/debian/$package.install ]] || return 0
	while read -r source dest; do
		[[ -n $source && $source != \#* ]] || continue
		if [[ -n $dest ]]; then
			path=/${dest%/}/${source##*/}
		else
			path=/$source
		fi
		# Only * is used in those files: any characters within one name.
		path=$(sed -e 's/[].[+?^$(){}|\\]/\\&/g' -e 's/\*/[^\/]*/g' <<<"$path")
		echo "^$path(/.*)?\$"
	done <"$top/debian/$package.install"
}
echo "==> contents"
for package in "${!wanted[@]}"; do
	case $package in orvex | vantreos-test) a=$arch ;; *) a=all ;; esac
	deb=$(deb_of "$package" "$a")
	[[ $(field "$deb" Architecture) == "$a" ]] || fail "$package is not Architecture: $a"
	for name in Version Maintainer Description Section Priority; do
		[[ -n $(field "$deb" "$name") ]] || fail "$package has no $name field"
	done
	list=$(contents "$deb")
	for path in ${wanted[$package]}; do
		grep -qx -- "$path" <<<"$list" || fail "$package lacks $path"
	done
	allowed "$package" >"$work/allowed"
	# A directory is allowed when something allowed lies below it.
	files=$(grep -E -f "$work/allowed" <<<"$list" || true)
	stray=$(while read -r path; do
		[[ -z $path ]] && continue
		grep -qE -f "$work/allowed" <<<"$path" && continue
		[[ $path == / ]] && continue
		awk -v dir="$path/" 'index($0, dir) == 1 { found = 1 } END { exit !found }' <<<"$files" ||
			echo "$path"
	done <<<"$list")
	[[ -z $stray ]] || fail "$package holds files that its debian/$package.install does not name: $(xargs <<<"$stray")"
done

echo "==> programs, Depends and debug symbols"
# The package that ships a shared library, by its soname as the loader finds it.
# ldconfig by its path: an ordinary user's PATH leaves /sbin out.
library_package() {
	local path candidate
	path=$(/sbin/ldconfig -p | awk -v so="$1" '$1 == so && /x86-64/ {print $NF; exit}')
	[[ -n $path ]] || return 0
	for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
		dpkg-query -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1 && return 0
	done
}
for package in orvex vantreos-test; do
	deb=$(deb_of "$package" "$arch")
	dbgsym=$(deb_of "$package-dbgsym" "$arch")
	unpack "$deb" "$package"
	unpack "$dbgsym" "$package-dbgsym"
	depends=$(field "$deb" Depends)
	echo "$package Depends: $depends"
	names=" $(sed 's/([^)]*)//g' <<<"$depends" | tr ',|' '  ' | xargs) "
	while read -r elf; do
		[[ -n $elf ]] || continue
		path=${elf#"$work/$package"}
		for so in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
			owner=$(library_package "$so")
			[[ -n $owner ]] || fail "no package ships $so, linked by $path"
			[[ -z $owner || $names == *" $owner "* ]] || fail "$package does not depend on $owner, which ships $so"
		done
		file -b "$elf" | grep -q 'not stripped' && fail "$path is not stripped"
		id=$(readelf -n "$elf" | awk '/Build ID:/ {print $3}')
		[[ -n $id ]] || fail "$path has no build id"
		debug=$work/$package-dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
		[[ -n $id && -f $debug ]] || fail "$package-dbgsym has no debug file for $path"
		[[ ! -f $debug ]] || [[ $(readelf -S "$debug" 2>/dev/null) == *" .debug_info "* ]] ||
			fail "the debug file of $path has no .debug_info"
	done < <(find "$work/$package" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF" && echo "$1"' _ {} \;)
done

# Every program orvex starts comes from an Essential package or from one that
# orvex names in Depends (Recommends for efibootmgr, which only
# "reboot --firmware" runs), as this machine's packages provide them. awk
# counts as essential in Debian (lintian: needlessly-depends-on-awk).
orvex_deb=$(deb_of orvex "$arch")
depends=" $(field "$orvex_deb" Depends | sed 's/([^)]*)//g' | tr ',|' '  ' | xargs) "
recommends=" $(field "$orvex_deb" Recommends 2>/dev/null | sed 's/([^)]*)//g' | tr ',|' '  ' | xargs) "
for entry in sh:depends mount:depends umount:depends chroot:depends apt:depends apt-mark:depends \
	dpkg:depends grep:depends awk:essential reboot:depends efibootmgr:recommends; do
	program=${entry%%:*} where=${entry#*:}
	path=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v "$program" || true)
	if [[ -z $path ]]; then
		[[ $where == recommends && $recommends == *" $program "* ]] ||
			fail "$program is not installed here and orvex does not recommend it"
		continue
	fi
	owner=
	for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "$(readlink -f "$path" | sed 's|^/usr||')"; do
		owner=$(dpkg-query -S "$candidate" 2>/dev/null | grep -v '^diversion by' | head -1 | cut -d: -f1) && [[ -n $owner ]] && break
	done
	[[ -n $owner ]] || { fail "no package ships $path (for $program)"; continue; }
	[[ $(dpkg-query -W -f='${Essential}' "$owner") == yes ]] && continue
	case $where in
	essential) ;;
	depends) [[ $depends == *" $owner "* ]] || fail "orvex runs $program ($owner) but does not depend on $owner" ;;
	recommends) [[ $recommends == *" $owner "* || $depends == *" $owner "* ]] ||
		fail "orvex runs $program ($owner) but does not recommend $owner" ;;
	esac
done

# Only the program links the C++ run time; test stays on the C library alone.
needed=$(readelf -d "$work/vantreos-test/usr/bin/test" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)
[[ $needed == libc.so.6 ]] || fail "/usr/bin/test links [$needed], not only libc.so.6"

# The network module is opened with dlopen: no shlibs entry, no ldconfig trigger.
control=$(dpkg-deb --ctrl-tarfile "$(deb_of orvex "$arch")" | tar -t | sed 's|^\./||' | xargs)
for name in shlibs triggers symbols; do
	[[ " $control " != *" $name "* ]] || fail "orvex has a $name control file"
done
[[ -z $(readelf -d "$work/orvex/usr/lib/orvex/orvex-network.so" | grep SONAME) ]] ||
	fail "orvex-network.so has a SONAME"
control=$(dpkg-deb --ctrl-tarfile "$(deb_of vantreos-test "$arch")" | tar -t)
for script in preinst postrm; do
	grep -qx "\./$script" <<<"$control" || fail "vantreos-test has no $script"
done

echo "==> dkms.conf"
for name in c2port dummy ppidio; do
	package=vantreos-$name-dkms
	unpack "$(deb_of "$package" all)" "$package"
	tree=$work/$package/usr/src/vantreos-$name-$version
	conf=$tree/dkms.conf
	[[ -f $conf ]] || continue
	# dkms reads the file as shell code, with these set.
	report=$(kernel_source_dir=KDIR dkms_tree=TREE bash -c '
		set -eu
		. "$1"
		echo "name=$PACKAGE_NAME version=$PACKAGE_VERSION autoinstall=${AUTOINSTALL:-}"
		for i in "${!BUILT_MODULE_NAME[@]}"; do
			echo "module ${BUILT_MODULE_NAME[$i]} ${BUILT_MODULE_LOCATION[$i]} ${DEST_MODULE_LOCATION[$i]:-}"
		done
		for i in "${!MAKE[@]}"; do echo "make ${MAKE[$i]}"; done' conf "$conf") ||
		{ fail "$package: dkms.conf does not read"; continue; }
	echo "$package: $(head -1 <<<"$report")"
	grep -qx "name=vantreos-$name version=$version autoinstall=yes" <<<"$report" ||
		fail "$package: dkms.conf says $(head -1 <<<"$report")"
	declare -A locations=()
	while read -r _ module location dest; do
		# Never into the kernel's own directories, where removing ours
		# would remove the kernel's module of the same name.
		[[ $dest == /updates/dkms ]] || fail "$package: module $module goes to [$dest], not /updates/dkms"
		locations[${location%/}]+=" $module"
	done < <(grep '^module ' <<<"$report")
	# The modules that the Kbuild files of the tree build are those that dkms.conf names.
	built=$(cd "$tree" && find . -name Kbuild -printf '%h\n' | sed 's|^\./||' | while read -r kdir; do
		sed -n 's/^obj-[^ ]*[[:space:]]*[+:]\{0,1\}=[[:space:]]*//p' "$kdir/Kbuild" | tr ' ' '\n' |
			sed -n "s|^\([A-Za-z0-9_-]*\)\.o\$|$kdir \1|p"
	done | sort -u)
	named=$(grep '^module ' <<<"$report" | awk '{sub("/$", "", $3); print $3, $2}' | sort)
	[[ $built == "$named" ]] || fail "$package: Kbuild builds [$(xargs <<<"$built")], dkms.conf names [$(xargs <<<"$named")]"
	makes=$(sed -n 's/^make //p' <<<"$report")
	for location in "${!locations[@]}"; do
		grep -qxF "make -C KDIR M=TREE/vantreos-$name/$version/build/$location modules" <<<"$makes" ||
			fail "$package: no MAKE line builds $location with make -C \${kernel_source_dir} M=<module dir> modules"
	done
	unset locations
done

finish "contents, control fields, debug symbols and dkms.conf: all checks passed"
