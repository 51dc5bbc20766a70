# The marker check (/user, links followed) and the root check, marker first; which commands make
# which checks; nothing is changed when a check fails.
. "$(dirname "$0")/lib.sh"

marker_fail=$(fail_line "orvex can only be executed on a VantreOS system")
root_fail=$(fail_line "You need to be root to use this command")

# As root: the kind of /user decides.  kind | passes
for row in present:yes file:yes symlink:yes dangling:no absent:no; do
	kind=${row%:*} passes=${row#*:}
	in_sandbox --user="$kind" -- '
		for command in mount umount remount; do
			$orvex $command 2>/dev/null; echo "status $?"
		done
		system_mounts'
	if [ "$passes" = yes ]; then
		expected="$(info_line "Binding /dev, /sys and /proc to /system ...")
status 0
$(info_line "Unmounting system bindings in /system ...")
status 0
$(info_line "Remounting /system in rw mode...")
status 0
/system overlay rw"
	else
		expected="$marker_fail
status 1
$marker_fail
status 1
$marker_fail
status 1
/system overlay ro"
	fi
	expect_equal "marker as $kind, as root" "$expected" "$out"
done

# As an ordinary user: with the marker the root check fails; without it only the marker check
# runs. Nothing is mounted either way.
for kind in present absent; do
	in_sandbox --user="$kind" --as-user -- '
		for command in mount umount remount "remount -ro"; do
			$orvex $command; echo "status $?"
		done'
	[ "$kind" = present ] && line=$root_fail || line=$marker_fail
	expect_equal "ordinary user, marker $kind" "$line
status 1
$line
status 1
$line
status 1
$line
status 1" "$out"
	expect_equal "ordinary user, marker $kind: no error output" "" "$err"
done

# A root shell can drop to the ordinary user for single steps.
in_sandbox -- '
	as-user $orvex mount; echo "status $?"
	$orvex mount >/dev/null; echo "status $?"; system_mounts | wc -l'
expect_equal "root and user steps in one sandbox" "$root_fail
status 1
status 0
4" "$out"

# help and about need neither check.
golden=$(cd "$(dirname "$0")/../golden" && pwd)
for kind in absent dangling; do
	in_sandbox --user="$kind" --as-user -- "
		\$orvex help | cmp - $golden/help.txt && echo help same
		\$orvex about | cmp - $golden/about.txt && echo about same"
	expect_equal "help and about as ordinary user, marker $kind" "help same
about same" "$out"
done

finish
