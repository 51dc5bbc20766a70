# Which mode "remount" picks from the words after it; /system starts in the other mode each time.
. "$(dirname "$0")/lib.sh"

# words after "remount" | resulting mode
cases='|rw
-ro|ro
--readonly|ro
-rw|rw
--readwrite|rw
-rw -ro|ro
-ro -rw|rw
--readonly --readwrite|rw
--ro|rw
-RO|rw
ro|rw
-ro stray words|ro
-y -fw -ro|ro
-ro -y -rw -fw|rw'

script='
while IFS="|" read -r words mode; do
	[ "$mode" = ro ] && start=rw || start=ro
	mount -o remount,$start /system || exit 99
	$orvex remount $words
	echo "[$words] status $? now $(system_mounts | awk "\$1 == \"/system\" { print \$3 }")"
done <<"CASES"
'"$cases"'
CASES'
in_sandbox -- "$script"

expected=
while IFS='|' read -r words mode; do
	expected+="$(info_line "Remounting /system in $mode mode...")"$'\n'
	expected+="[$words] status 0 now $mode"$'\n'
done <<<"$cases"
expect_equal "remount modes" "${expected%$'\n'}" "$out"
expect_equal "remount modes: no error output" "" "$err"

finish
