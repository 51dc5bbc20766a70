# Whatever orvex does inside the sandbox stays there: the host's mount table, package holds and
# /var/cache/apt are the same before and after a run of every orvex command.
. "$(dirname "$0")/lib.sh"

host_state() {
	echo "== mount table"
	cat /proc/self/mountinfo
	echo "== package holds"
	apt-mark showhold
	echo "== /var/cache/apt"
	ls -laR --time-style=full-iso /var/cache/apt
}

before=$(host_state)
in_sandbox -- '
	# reboot and efibootmgr are recorders here: no run reaches the real programs.
	for program in reboot efibootmgr; do
		printf "#!/bin/sh\necho \"\$0 \$*\" >> /tmp/recorded\n" > /usr/local/sbin/$program
		chmod 755 /usr/local/sbin/$program
	done
	for command in help about shell mount umount "remount -rw" "remount -ro" "remount" \
		"update -y" update lock unlock reboot "reboot -fw" login "backup status" \
		"backup upload" "backup add notes.txt"; do
		timeout -k 5 120 $orvex $command </dev/null >/dev/null 2>&1
		echo "$command: $?"
	done
	# The kinds of change the commands make, made directly as well.
	apt-mark hold bash >/dev/null && echo "held: $(apt-mark showhold)"
	echo "sandbox entry" >> /var/cache/apt/package_list.txt
	mount --bind /dev /system/dev && echo bound
	mount -o remount,rw /system && echo writable
	echo "recorded: $(cat /tmp/recorded | xargs)"'
after=$(host_state)

expect_contains "the commands ran inside" "held: bash" "$out"
expect_contains "the binds ran inside" "bound
writable" "$out"
expect_contains "the recorders stood in for reboot" "recorded: /usr/local/sbin/reboot /usr/local/sbin/efibootmgr --bootnext 0 /usr/local/sbin/reboot" "$out"
expect_equal "host state" "$before" "$after"
finish
