#!/bin/sh
# SPDX-License-Identifier: GPL-2.0
#
# The stand-in kernel's exports, in modpost's symvers form ("<symbol>
# <module>"), from its library: every global function and variable but
# the test controls (<sim/*.h>) and the stand-in's own helpers (the
# private headers next to its sources). Those of the comedi core and of its PPI
# support are the modules "comedi" and "comedi_ppidio"; the rest are the
# kernel's own ("vmlinux"), with the C library functions that the kernel
# provides itself under the same names.
#   exports.sh <libkernel_sim.a>
set -eu
sim=$(cd "$(dirname "$0")/.." && pwd)
private=$(cat "$sim"/include/sim/*.h "$sim"/*.h | tr -c 'A-Za-z0-9_' '\n' | grep '^sim_' |
	sort -u | tr '\n' ' ')
nm -A --defined-only -g "$1" | awk -v private="$private" '
	BEGIN { n = split(private, p, " "); for (i = 1; i <= n; i++) skip[p[i]] = 1 }
	NF == 3 && $2 ~ /^[TDBRV]$/ && !($3 in skip) {
		n = split($1, part, ":")
		obj = part[n - 1]
		mod = "vmlinux"
		if (obj == "comedi.c.o")
			mod = "comedi"
		else if (obj == "comedi_ppidio.c.o")
			mod = "comedi_ppidio"
		print $3, mod
	}'
for sym in memcpy memmove memset memcmp strlen strnlen strcmp strncmp strchr \
	strrchr strstr strcpy strncpy strcat sprintf snprintf vsnprintf \
	vsprintf sscanf vsscanf; do
	echo "$sym vmlinux"
done
