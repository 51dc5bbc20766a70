# shellcheck shell=bash
# What every packaging check shares; sourced by each of them after its
# "set -euo pipefail":
#   source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# A check reports each failure with fail and goes on, so that one run shows
# all of them, and ends with finish.

status=0
# fail MESSAGE: one failed check; the script still runs the others.
fail() {
	echo "FAIL: $*" >&2
	status=1
}

# die MESSAGE: a failure after which nothing else can be checked.
die() {
	echo "FAIL: $*" >&2
	exit 1
}

# make_work: a scratch directory in $work, removed when the script exits.
make_work() {
	work=$(mktemp -d)
	trap 'rm -rf "$work"' EXIT
}

# finish SUMMARY: ends the script with its status; SUMMARY is printed when
# every check passed.
finish() {
	if ((status == 0)); then
		echo "$1"
	fi
	exit $status
}

# completion_offers COMPLETION WORD...: what the bash completion script
# COMPLETION offers for the command line WORD... (the last word the one being
# completed), asked as bash asks it, sorted on one line.
completion_offers() {
	bash --norc --noprofile -c '
		source "$1"; shift
		COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
		_orvex
		printf "%s\n" "${COMPREPLY[@]}"' completion_offers "$@" | sort | xargs
}
