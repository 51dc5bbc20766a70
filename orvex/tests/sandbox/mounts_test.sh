# remount, mount and umount change the mount table of the sandbox as the commands say.
. "$(dirname "$0")/lib.sh"

# A full cycle, the mount table shown after each step.
in_sandbox -- '
	system_mounts
	for step in "remount -rw" "mount" "remount -ro" "umount"; do
		echo "== $step"
		$orvex $step
		echo "status $?"
		system_mounts
	done'
expect_equal "full cycle" "/system overlay ro
== remount -rw
$(info_line "Remounting /system in rw mode...")
status 0
/system overlay rw
== mount
$(info_line "Binding /dev, /sys and /proc to /system ...")
status 0
/system overlay rw
/system/dev tmpfs rw
/system/sys sysfs rw
/system/proc proc rw
== remount -ro
$(info_line "Remounting /system in ro mode...")
status 0
/system overlay ro
/system/dev tmpfs rw
/system/sys sysfs rw
/system/proc proc rw
== umount
$(info_line "Unmounting system bindings in /system ...")
status 0
/system overlay ro" "$out"
expect_equal "full cycle: no error output" "" "$err"

# umount with nothing bound: the three umount programs fail, orvex reports nothing itself.
in_sandbox -- '$orvex umount'
expect_equal "umount unbound: output" "$(info_line "Unmounting system bindings in /system ...")" "$out"
expect_equal "umount unbound: status" 0 "$status"
expect_equal "umount unbound: one complaint per mount point, in order" \
	"/system/dev
/system/sys
/system/proc" "$(grep -o '/system/[a-z]*' <<<"$err")"

# mount given twice stacks the binds; umount takes away one layer of each.
in_sandbox -- '
	$orvex mount >/dev/null; $orvex mount >/dev/null; system_mounts
	echo "== umount"
	$orvex umount >/dev/null; echo "status $?"; system_mounts'
expect_equal "mount twice, umount once" "/system overlay ro
/system/dev tmpfs rw
/system/sys sysfs rw
/system/proc proc rw
/system/dev tmpfs rw
/system/sys sysfs rw
/system/proc proc rw
== umount
status 0
/system overlay ro
/system/dev tmpfs rw
/system/sys sysfs rw
/system/proc proc rw" "$out"

# Without /system/dev only the first bind fails; the other two are made all the same.
in_sandbox -- '
	mount -o remount,rw /system && rm -rf /system/dev && mount -o remount,ro /system || exit 99
	$orvex mount; echo "status $?"; system_mounts'
expect_equal "missing /system/dev" "$(info_line "Binding /dev, /sys and /proc to /system ...")
status 0
/system overlay ro
/system/sys sysfs rw
/system/proc proc rw" "$out"
expect_equal "missing /system/dev: only that bind complains" "/system/dev" \
	"$(grep -o '/system/[a-z]*' <<<"$err" | sort -u)"

finish
