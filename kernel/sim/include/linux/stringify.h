/* SPDX-License-Identifier: GPL-2.0 */
#ifndef __LINUX_STRINGIFY_H
#define __LINUX_STRINGIFY_H

/* Makes a string of its arguments; the outer macro expands them first. */
#define __stringify_1(x...)	#x
#define __stringify(x...)	__stringify_1(x)

#endif
