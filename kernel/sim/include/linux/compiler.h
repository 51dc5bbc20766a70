/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Compiler attributes and access helpers, as kernel code expects them,
 * for a user-space build with GCC or Clang.
 */
#ifndef _LINUX_COMPILER_H
#define _LINUX_COMPILER_H

#define __init
#define __exit
#define __initdata
#define __exitdata
#define __user
#define __kernel
#define __iomem
#define __force
#define __rcu
#define __percpu
#define __must_check		__attribute__((__warn_unused_result__))
#define __maybe_unused		__attribute__((__unused__))
#define __always_unused		__attribute__((__unused__))
#define __used			__attribute__((__used__))
#define __packed		__attribute__((__packed__))
#define __aligned(x)		__attribute__((__aligned__(x)))
#define __section(s)		__attribute__((__section__(s)))
#define __printf(a, b)		__attribute__((__format__(printf, a, b)))
#define __scanf(a, b)		__attribute__((__format__(scanf, a, b)))
#define __cold			__attribute__((__cold__))
#define __noreturn		__attribute__((__noreturn__))
#undef __always_inline	/* the C library defines it too, in the same way */
#define __always_inline		__inline __attribute__((__always_inline__))
#define noinline		__attribute__((__noinline__))
#define __weak			__attribute__((__weak__))
#define __pure			__attribute__((__pure__))

#ifndef fallthrough
/* Expands to a statement attribute, so it is written as `fallthrough;` at the end of a case that
   runs on into the next. */
#define fallthrough		__attribute__((__fallthrough__))
#endif

/* The double negation folds a nonzero x to 1, the value the hint compares with; a flag test giving
   4 would otherwise count as a miss. */
#define likely(x)		__builtin_expect(!!(x), 1)
#define unlikely(x)		__builtin_expect(!!(x), 0)

/* Stops the compiler from keeping memory values in registers across this point or moving accesses
   over it. It emits no instruction, so it does not order accesses between CPUs. */
#define barrier()		__asm__ __volatile__("" : : : "memory")

/* The volatile cast makes the compiler perform this access and not reuse an earlier value; x must
   be an lvalue. */
#define READ_ONCE(x)		(*(const volatile __typeof__(x) *)&(x))
#define WRITE_ONCE(x, val)	(*(volatile __typeof__(x) *)&(x) = (val))

/* The extra level lets arguments expand before ## joins them; pasting directly would yield the
   literal text __COUNTER__. */
#define ___PASTE(a, b)		a##b
#define __PASTE(a, b)		___PASTE(a, b)
#define __UNIQUE_ID(prefix)	__PASTE(__PASTE(__UNIQUE_ID_, prefix), __COUNTER__)

#define __same_type(a, b)	__builtin_types_compatible_p(__typeof__(a), __typeof__(b))

#endif /* _LINUX_COMPILER_H */
