# Shared by the sandbox tests: each test script is run as
#   bash NAME_test.sh ORVEX_BINARY SANDBOX_SCRIPT
# and runs orvex inside scripts/sandbox. Exit 0 when every check passed, 1 otherwise,
# 77 (skipped) when not started as root.
set -uo pipefail

orvex=$1
sandbox=$2
failures=0

if [ "$(id -u)" -ne 0 ]; then
	echo "skipped: the sandbox needs root"
	exit 77
fi

esc=$'\e'
info_line() { printf '%s[1m%s[42m   INFO   %s[0m  %s%s[0m\n' "$esc" "$esc" "$esc" "$1" "$esc"; }
fail_line() { printf '%s[1m%s[41m   FAIL   %s[0m  %s%s[0m\n' "$esc" "$esc" "$esc" "$1" "$esc"; }

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
	if [ "$2" != "$3" ]; then
		failures=$((failures + 1))
		printf 'FAILED: %s\n--- expected\n%s\n--- actual\n%s\n---\n' "$1" "$2" "$3"
	fi
}

# expect_contains WHAT NEEDLE HAYSTACK
expect_contains() {
	case "$3" in
	*"$2"*) ;;
	*)
		failures=$((failures + 1))
		printf 'FAILED: %s\n--- expected to contain\n%s\n--- actual\n%s\n---\n' "$1" "$2" "$3"
		;;
	esac
}

# in_sandbox [SANDBOX OPTION...] -- SCRIPT: runs the bash SCRIPT inside a fresh sandbox, with
# $orvex and the helpers below defined there. Sets $out, $err and $status.
in_sandbox() {
	local options=()
	while [ "$1" != "--" ]; do
		options+=("$1")
		shift
	done
	shift
	local prelude
	prelude=$(declare -p orvex; declare -f system_mounts)
	local out_file err_file
	out_file=$(mktemp) err_file=$(mktemp)
	"$sandbox" "${options[@]}" -- bash -c "$prelude"$'\n'"$1" >"$out_file" 2>"$err_file" </dev/null
	status=$?
	out=$(cat "$out_file")
	err=$(cat "$err_file")
	rm -f "$out_file" "$err_file"
}

# Inside: one line per mount at /system or below: mount point, file system type, ro or rw.
system_mounts() {
	awk '$5 ~ /^\/system(\/|$)/ {
		for (i = 7; $i != "-"; i++) ;
		split($6, flags, ",")
		print $5, $(i + 1), flags[1]
	}' /proc/self/mountinfo
}

finish() {
	if [ "$failures" -ne 0 ]; then
		echo "$failures check(s) failed"
		exit 1
	fi
	echo "all checks passed"
	exit 0
}
