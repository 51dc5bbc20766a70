/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Random bytes. A test may replace the source with a fixed byte pattern
 * (see <sim/net.h>) to know what a driver will get.
 */
#ifndef _LINUX_RANDOM_H
#define _LINUX_RANDOM_H

#include <linux/types.h>

void get_random_bytes(void *buf, size_t len);
u32 get_random_u32(void);

#endif
