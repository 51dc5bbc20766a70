#!/usr/bin/env bash
# Builds the Debian packages from a configured and built tree, checks their
# contents and control fields, then installs, uses and removes them inside the
# throwaway sandbox (install-lifecycle.sh); nothing is installed on this machine.
#   debian-packages.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

source_dir=$1 build_dir=$2
fail() {
	echo "FAIL: $*" >&2
	exit 1
}

# Below the build tree, which the sandbox sees at the same path.
work=$(mktemp -d "$build_dir/ship-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "==> cpack"
cpack -G DEB -B "$work" --config "$build_dir/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
	{ cat "$work/cpack.log" >&2; fail "cpack failed"; }

shopt -s nullglob
orvex_debs=("$work"/orvex_*.deb)
test_debs=("$work"/vantreos-test_*.deb)
((${#orvex_debs[@]} == 1)) || fail "expected one orvex package, found ${#orvex_debs[@]}"
((${#test_debs[@]} == 1)) || fail "expected one vantreos-test package, found ${#test_debs[@]}"
orvex_deb=${orvex_debs[0]} test_deb=${test_debs[0]}
echo "built $(basename "$orvex_deb") $(basename "$test_deb")"

contents() { dpkg-deb --contents "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
has() {
	local deb=$1 path=$2
	grep -qx -- "$path" <<<"$(contents "$deb")" || fail "$(basename "$deb") lacks $path"
}

echo "==> contents and control fields"
for path in /usr/bin/orvex /usr/share/man/man1/orvex.1.gz \
	/usr/share/bash-completion/completions/orvex; do
	has "$orvex_deb" "$path"
done
for path in /usr/bin/test /usr/share/man/man1/test.1.gz; do
	has "$test_deb" "$path"
done
# Each package holds only its own files.
if contents "$orvex_deb" | grep -E -q '/test(\.1\.gz)?$|mardle'; then
	fail "the orvex package holds files of test"
fi
if contents "$test_deb" | grep -q orvex; then
	fail "the vantreos-test package holds files of orvex"
fi
# Catalogues, when the tree has any, are test's and named for its text domain.
if contents "$test_deb" | grep '^/usr/share/locale/' | grep -v '/$' |
	grep -Evq '^/usr/share/locale/[^/]+/LC_MESSAGES/mardle\.mo$'; then
	fail "vantreos-test holds a catalogue that is not share/locale/*/LC_MESSAGES/mardle.mo"
fi

field() { dpkg-deb --field "$1" "$2"; }
# The package that ships a shared library, by its soname as the loader finds it.
library_package() {
	local path candidate
	path=$(ldconfig -p | awk -v so="$1" '$1 == so && /x86-64/ {print $NF; exit}')
	[[ -n $path ]] || return 0
	for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
		dpkg-query -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1 && return 0
	done
}
# Every library a packaged program links must be in Depends, as dpkg-shlibdeps
# finds it.
check_depends() {
	local deb=$1 program=$2 depends names so package
	depends=$(field "$deb" Depends)
	echo "$(basename "$deb") Depends: $depends"
	names=$(sed 's/([^)]*)//g' <<<"$depends" | tr ',|' '  ' | xargs)
	dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$program" >"$work/program"
	for so in $(readelf -d "$work/program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
		package=$(library_package "$so")
		[[ -n $package ]] || fail "no package ships $so, linked by $program"
		[[ " $names " == *" $package "* ]] ||
			fail "$(basename "$deb") does not depend on $package, which ships $so"
	done
	file -b "$work/program" | grep -q 'not stripped' && fail "$program is not stripped"
	return 0
}
check_depends "$orvex_deb" /usr/bin/orvex
check_depends "$test_deb" /usr/bin/test
for deb in "$orvex_deb" "$test_deb"; do
	[[ $(field "$deb" Architecture) == "$(dpkg --print-architecture)" ]] ||
		fail "$(basename "$deb") is not built for $(dpkg --print-architecture)"
	for name in Version Maintainer Description Section Priority; do
		[[ -n $(field "$deb" "$name") ]] || fail "$(basename "$deb") has no $name field"
	done
done
control=$(dpkg-deb --ctrl-tarfile "$test_deb" | tar -t)
for script in preinst postrm; do
	grep -qx "\./$script" <<<"$control" || fail "vantreos-test has no $script"
done

echo "==> install, use and remove inside the sandbox"
"$source_dir/scripts/sandbox" -- bash "$source_dir/packaging/tests/install-lifecycle.sh" \
	"$orvex_deb" "$test_deb"
