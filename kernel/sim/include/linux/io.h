/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Port I/O. There are no ports: each access goes to the simulated
 * hardware a test has attached (see <sim/comedi.h>); reads of a port
 * nothing answers give 0xff, as an empty bus does.
 */
#ifndef _LINUX_IO_H
#define _LINUX_IO_H

#include <linux/types.h>

u8 inb(unsigned long port);
void outb(u8 value, unsigned long port);

#endif
