# The sandbox that the other tests stand on: its own network, processes and /run, writes that
# vanish, /system read-only with its three mount points.
. "$(dirname "$0")/lib.sh"

hosts_before=$(sha256sum /etc/hosts)
in_sandbox -- '
	echo "links: $(ip -o link show | awk -F": " "{ print \$2 }" | tr "\n" " ")"
	echo "pid: $$"
	echo "run: $(ls -A /run | tr "\n" " ")"
	echo "system: $(system_mounts)"
	echo "mount points: $(cd /system && ls -d dev sys proc | tr "\n" " ")"
	touch /system/x 2>/dev/null && echo "system writable" || echo "system read-only"
	echo "10.9.9.9 sandbox-only" >> /etc/hosts && echo "hosts written"
	echo "home: $HOME"'
expect_equal "inside" "links: lo 
pid: 1
run: lock 
system: /system overlay ro
mount points: dev proc sys 
system read-only
hosts written
home: /root" "$out"
expect_equal "the host's /etc/hosts" "$hosts_before" "$(sha256sum /etc/hosts)"
finish
