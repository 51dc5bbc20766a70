#!/bin/sh
# sanitizer_reports.sh DIR COMMAND [ARG...]
# Runs COMMAND (a system test) with the sanitizers of a sanitized orvex writing their reports
# to files in DIR, instead of into the outputs that the test compares, and fails when any
# report was written: a fault is seen even where a test does not look at that run's status
# or output. DIR is emptied first and open to every user, as the tests also run orvex as an
# ordinary user; it must be visible inside the sandbox (the build tree is).
# Exit status: COMMAND's, or 1 when a sanitizer reported.
set -u
if [ $# -lt 2 ]; then
	echo "usage: $0 DIR COMMAND [ARG...]" >&2
	exit 2
fi
dir=$1
shift
# The runtime splits its options at blanks, commas and colons: the path goes in quotes, which
# it takes as they are (a path with a double quote of its own cannot be given).
case $dir in
*'"'*)
	echo "$0: $dir: a folder whose path has a double quote cannot take the reports" >&2
	exit 2
	;;
esac
rm -rf "$dir"
mkdir -p "$dir" && chmod 1777 "$dir" || exit 1
export ASAN_OPTIONS="log_path=\"$dir/report\":detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="log_path=\"$dir/report\":print_stacktrace=1:halt_on_error=1"
status=0
"$@" || status=$?
if [ -n "$(find "$dir" -type f -name 'report*' -print)" ]; then
	find "$dir" -type f -name 'report*' -exec sh -c 'for f; do echo "==== $f"; cat "$f"; done' \
		sh {} +
	echo "$0: the sanitizers reported faults (above)" >&2
	exit 1
fi
exit "$status"
