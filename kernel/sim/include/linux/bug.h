/* SPDX-License-Identifier: GPL-2.0 */
/*
 * BUG() logs the "kernel BUG" line and aborts the process; WARN_ON() logs a
 * warning line and carries on, so a test can count the warnings.
 */
#ifndef _LINUX_BUG_H
#define _LINUX_BUG_H

#include <linux/build_bug.h>
#include <linux/compiler.h>
#include <linux/types.h>

__noreturn void __sim_bug(const char *file, int line);
void __sim_warn(const char *file, int line, const char *fmt, ...) __printf(3, 4);

#define BUG()		__sim_bug(__FILE__, __LINE__)
#define BUG_ON(cond)	do { if (unlikely(cond)) BUG(); } while (0)

#define WARN_ON(cond) ({						\
	int __ret_warn_on = !!(cond);					\
	if (unlikely(__ret_warn_on))					\
		__sim_warn(__FILE__, __LINE__, NULL);			\
	unlikely(__ret_warn_on); })

#define WARN(cond, fmt, ...) ({						\
	int __ret_warn_on = !!(cond);					\
	if (unlikely(__ret_warn_on))					\
		__sim_warn(__FILE__, __LINE__, fmt, ##__VA_ARGS__);	\
	unlikely(__ret_warn_on); })

#define WARN_ON_ONCE(cond) ({						\
	static bool __warned;						\
	int __ret_warn_once = !!(cond);					\
	if (unlikely(__ret_warn_once && !__warned)) {			\
		__warned = true;					\
		__sim_warn(__FILE__, __LINE__, NULL);			\
	}								\
	unlikely(__ret_warn_once); })

#define WARN_ONCE(cond, fmt, ...) ({					\
	static bool __warned;						\
	int __ret_warn_once = !!(cond);					\
	if (unlikely(__ret_warn_once && !__warned)) {			\
		__warned = true;					\
		__sim_warn(__FILE__, __LINE__, fmt, ##__VA_ARGS__);	\
	}								\
	unlikely(__ret_warn_once); })


#endif /* _LINUX_BUG_H */
