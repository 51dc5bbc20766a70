# A run time whose worker threads cannot be started is an internal abort. The process limit
# binds only an ordinary user, so the unit test of that case runs as one here.
. "$(dirname "$0")/lib.sh"
unit_tests=$3

in_sandbox -- "as-user $unit_tests --gtest_filter=RuntimeDeathTest.* --gtest_brief=1"
expect_equal "status" 0 "$status"
expect_contains "ran, not skipped" "[  PASSED  ] 1 test" "$out"
finish
