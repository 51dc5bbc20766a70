#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
#
# The stand-in kernel's exports, in modpost's symvers form ("<symbol>
# <module> <kind>"), from its library: every global function and variable
# but the test controls (<sim/*.h>) and the stand-in's own helpers (the
# private headers next to its sources). Those of the comedi core and of its PPI
# support are the modules "comedi" and "comedi_ppidio"; the rest are the
# kernel's own ("vmlinux"), with the C library functions that the kernel
# provides itself under the same names. The kind is EXPORT_SYMBOL_GPL for
# those the kernel restricts to GPL-compatible modules (the list below),
# else EXPORT_SYMBOL.
#   exports.sh <libkernel_sim.a>
set -eu
sim=$(cd "$(dirname "$0")/.." && pwd)
private=$(cat "$sim"/include/sim/*.h "$sim"/*.h | tr -c 'A-Za-z0-9_' '\n' | grep '^sim_' |
	sort -u | tr '\n' ' ')
gpl_only="
	class_create class_destroy device_create device_destroy device_register
	device_unregister device_add device_del get_device put_device
	device_create_file device_remove_file device_create_bin_file
	device_remove_bin_file sysfs_create_file_ns sysfs_remove_file_ns
	sysfs_create_bin_file sysfs_remove_bin_file sysfs_create_group
	sysfs_remove_group sysfs_create_groups sysfs_remove_groups sysfs_emit
	sysfs_emit_at kobject_uevent idr_alloc idr_alloc_cyclic idr_remove
	ida_alloc_range ida_free __alloc_percpu __alloc_percpu_gfp free_percpu
	__rtnl_link_register rtnl_link_register __rtnl_link_unregister
	rtnl_link_unregister skb_clone_tx_timestamp skb_tstamp_tx
	comedi_driver_register comedi_driver_unregister comedi_alloc_subdevices
	__comedi_request_region comedi_request_region comedi_legacy_detach
"
nm -A --defined-only -g "$1" | awk -v private="$private" -v gpl_only="$gpl_only" '
	BEGIN {
		n = split(private, p, " "); for (i = 1; i <= n; i++) skip[p[i]] = 1
		n = split(gpl_only, p, " "); for (i = 1; i <= n; i++) gpl[p[i]] = 1
	}
	NF == 3 && $2 ~ /^[TDBRV]$/ && !($3 in skip) {
		n = split($1, part, ":")
		obj = part[n - 1]
		mod = "vmlinux"
		if (obj == "comedi.c.o")
			mod = "comedi"
		else if (obj == "comedi_ppidio.c.o")
			mod = "comedi_ppidio"
		print $3, mod, ($3 in gpl) ? "EXPORT_SYMBOL_GPL" : "EXPORT_SYMBOL"
	}'
for sym in memcpy memmove memset memcmp strlen strnlen strcmp strncmp strchr \
	strrchr strstr strcpy strncpy strcat sprintf snprintf vsnprintf \
	vsprintf sscanf vsscanf; do
	echo "$sym vmlinux EXPORT_SYMBOL"
done
