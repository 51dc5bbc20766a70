#!/usr/bin/env bash
# Checks debian/ and the built program against the project's one version
# (project() in CMakeLists.txt): debian/changelog's upstream version, each
# kernel module's MODULE_VERSION, orvex's help and about texts and its
# manual page. Every package that the binary packages name in Depends is in
# scripts/debian-packages.txt (so that the set-up script installs them and the
# offline install test finds them; the build dependencies are proven by
# building in a clean chroot instead), Build-Depends offers no alternatives,
# and each lintian override has its reason.
#   check-debian-sources.sh SOURCE_DIR PROJECT_VERSION ORVEX ORVEX_MANUAL_GZ
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

top=$1 project_version=$2 orvex=$3 manual=$4

version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
# The upstream part: no epoch, no Debian revision.
upstream=${version#*:}
upstream=${upstream%-*}
[[ $upstream == "$project_version" ]] ||
	fail "debian/changelog has upstream version $upstream ($version), the project (CMakeLists.txt) $project_version"
echo "version: $version"
for command in help about; do
	first=$("$orvex" "$command" | head -1)
	[[ $first == *"VantreOS Manager (orvex) v$project_version"$'\e[0m' ]] ||
		fail "orvex $command starts with [$first], not the version $project_version"
done
th=$(gzip -dc "$manual" | grep '^\.TH ')
[[ $th == *" \"orvex $project_version\" "* ]] || fail "the manual page says [$th], not orvex $project_version"

listed=$(grep -v -e '^#' -e '^[[:space:]]*$' "$top/scripts/debian-packages.txt" | sort -u)
# Prints one line per dependency group of FIELD (of the source paragraph when
# PACKAGE is empty): the alternatives' names, substitution variables left out.
groups() {
	perl -MDpkg::Control::Info -MDpkg::Deps -e '
		my ($file, $field, $package) = @ARGV;
		my $info = Dpkg::Control::Info->new($file);
		my $para = $package eq "" ? $info->get_source : $info->get_pkg_by_name($package);
		my $text = $para->{$field} // "";
		$text = join(", ", grep { /\S/ } split(/,/, $text =~ s/\$\{[^}]*\}//gr));
		exit 0 if $text eq "";
		my $deps = deps_parse($text, build_dep => $package eq "", reduce_arch => 1)
			or die "cannot parse $field\n";
		for my $group ($deps->get_deps) {
			my @names = map { $_->{package} } ($group->isa("Dpkg::Deps::OR") ? $group->get_deps : $group);
			print join(" ", @names), "\n";
		}' "$top/debian/control" "$1" "${2:-}"
}
check_listed() {
	local what=$1 line name found
	while read -r line; do
		[[ -n $line ]] || continue
		found=
		for name in $line; do
			grep -qx -- "$name" <<<"$listed" && found=$name
		done
		[[ -n $found ]] || fail "$what: none of [$line] is in scripts/debian-packages.txt"
	done
}
# Debian's build daemons (sbuild) install only the first alternative of each
# build dependency, so a later one would never be used there: one package
# each, and one that every release we build on has.
while read -r line; do
	[[ $line != *" "* ]] ||
		fail "Build-Depends offers the alternatives [${line// / | }]: the build daemons take only the first (${line%% *})"
done < <(for field in Build-Depends Build-Depends-Arch Build-Depends-Indep; do groups "$field"; done)
for package in $(sed -n 's/^Package: *//p' "$top/debian/control"); do
	groups Depends "$package" | check_listed "Depends of $package"
done

# Each kernel module states the project's version in its module information,
# as dkms.conf does (dh_dkms -V).
for source in kernel/drivers/misc/c2port/core.c kernel/drivers/net/dummy.c \
	kernel/drivers/comedi/drivers/ppidio.c; do
	stated=$(sed -n 's/^MODULE_VERSION("\(.*\)");$/\1/p' "$top/$source")
	[[ $stated == "$project_version" ]] ||
		fail "$source has MODULE_VERSION [$stated], the project $project_version"
done

# Every override says why, on the comment line just above it.
shopt -s nullglob
for file in "$top"/debian/*.lintian-overrides "$top"/debian/source/lintian-override[s]; do
	awk -v file="${file#"$top"/}" '
		/^[[:space:]]*$/ { previous = ""; next }
		/^#/ { previous = $0; next }
		previous == "" { printf "FAIL: %s:%d overrides %s without a reason\n", file, NR, $1; bad = 1 }
		{ previous = "" }
		END { exit bad }' "$file" >&2 || status=1
done

finish "debian/ is in step with the project"
