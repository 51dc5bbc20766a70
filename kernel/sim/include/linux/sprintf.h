/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Formatting and scanning. sprintf, snprintf, vsnprintf and sscanf are the
 * C library's, which agree with the kernel's for the plain conversions
 * (%d, %u, %x, %s, %c); the kernel's %p extensions are not provided.
 */
#ifndef _LINUX_KERNEL_SPRINTF_H_
#define _LINUX_KERNEL_SPRINTF_H_

#include <stdarg.h>
#include <stdio.h>
#include <linux/compiler.h>
#include <linux/types.h>

__printf(3, 4) int scnprintf(char *buf, size_t size, const char *fmt, ...);
__printf(3, 0) int vscnprintf(char *buf, size_t size, const char *fmt, va_list args);
__printf(2, 3) char *kasprintf(gfp_t gfp, const char *fmt, ...);
__printf(2, 0) char *kvasprintf(gfp_t gfp, const char *fmt, va_list args);

#endif
