/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Formatting and scanning. sprintf, snprintf and vsnprintf are the C
 * library's (declared here, as modules see no C library header), which
 * agree with the kernel's for the plain conversions (%d, %u, %x, %s, %c);
 * the kernel's %p extensions are not provided. sscanf is
 * the kernel's own: the C library's takes a '+' before a number, which the
 * kernel's refuses, and saturates where the kernel's wraps around.
 */
#ifndef _LINUX_KERNEL_SPRINTF_H_
#define _LINUX_KERNEL_SPRINTF_H_

#include <stdarg.h>
#include <linux/compiler.h>
#include <linux/types.h>

__printf(2, 3) int sprintf(char *buf, const char *fmt, ...);
__printf(3, 4) int snprintf(char *buf, size_t size, const char *fmt, ...);
__printf(2, 0) int vsprintf(char *buf, const char *fmt, va_list args);
__printf(3, 0) int vsnprintf(char *buf, size_t size, const char *fmt, va_list args);

__printf(3, 4) int scnprintf(char *buf, size_t size, const char *fmt, ...);
__printf(3, 0) int vscnprintf(char *buf, size_t size, const char *fmt, va_list args);
__printf(2, 3) char *kasprintf(gfp_t gfp, const char *fmt, ...);
__printf(2, 0) char *kvasprintf(gfp_t gfp, const char *fmt, va_list args);

__scanf(2, 3) int sim_sscanf(const char *buf, const char *fmt, ...);
__scanf(2, 0) int sim_vsscanf(const char *buf, const char *fmt, va_list args);
#ifndef __cplusplus
#define sscanf	sim_sscanf
#define vsscanf	sim_vsscanf
#endif

#endif
