# A run time that cannot be built (no thread may be started) is an internal abort.
. "$(dirname "$0")/lib.sh"

# The process limit counts per user, so it only bites for the ordinary user.
in_sandbox -- 'as-user bash -c "ulimit -u 1; exec $orvex help"'
expect_equal "status" 101 "$status"
expect_equal "nothing on standard output" "" "$out"
expect_equal "diagnostic" "Failed building the Runtime" "${err%%:*}"
finish
