/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Checks that fail the build: a condition the compiler can evaluate and
 * that must not hold.
 */
#ifndef _LINUX_BUILD_BUG_H
#define _LINUX_BUILD_BUG_H

/* 0 when e is false; a bit-field of negative width, which does not
 * compile, when it is true. Usable in constant expressions. */
#define BUILD_BUG_ON_ZERO(e)	((int)(sizeof(struct { int:(-!!(e)); })))

#include <linux/compiler.h>

/*
 * A statement, as the kernel's: it may follow an if or a case label. The
 * condition is checked once the compiler has optimised (modules are built
 * with -O2): it need be constant only then, after inlining, so a check in
 * an inline function of a value its caller passes works. A condition left
 * true calls a function declared with the error attribute, whose message
 * fails the build; a false one leaves no call behind.
 */
#define __compiletime_assert(condition, msg, prefix, suffix)		\
	do {								\
		extern void prefix##suffix(void)			\
			__attribute__((__error__(msg), __noreturn__));	\
		if (!(condition))					\
			prefix##suffix();				\
	} while (0)
#define _compiletime_assert(condition, msg, prefix, suffix)		\
	__compiletime_assert(condition, msg, prefix, suffix)
#define compiletime_assert(condition, msg)				\
	_compiletime_assert(condition, msg, __compiletime_assert_, __COUNTER__)

#define BUILD_BUG_ON_MSG(cond, msg)	compiletime_assert(!(cond), msg)
#define BUILD_BUG_ON(cond)	BUILD_BUG_ON_MSG(cond, "BUILD_BUG_ON failed: " #cond)

/*
 * Permission bits of a sysfs file or module parameter: no more than 0777,
 * none readable by group or others that the owner cannot read (and none by
 * others that the group cannot), none writable by the group that the owner
 * cannot write, and never writable by others.
 */
#define VERIFY_OCTAL_PERMISSIONS(perms)					\
	(BUILD_BUG_ON_ZERO((perms) < 0) +				\
	 BUILD_BUG_ON_ZERO((perms) > 0777) +				\
	 BUILD_BUG_ON_ZERO((((perms) >> 6) & 4) < (((perms) >> 3) & 4)) +	\
	 BUILD_BUG_ON_ZERO((((perms) >> 3) & 4) < ((perms) & 4)) +	\
	 BUILD_BUG_ON_ZERO((((perms) >> 6) & 2) < (((perms) >> 3) & 2)) +	\
	 BUILD_BUG_ON_ZERO((perms) & 2) +				\
	 (perms))

#endif /* _LINUX_BUILD_BUG_H */
