/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Busy-waits and sleeps against a virtual clock. Nothing really waits:
 * each delay advances the clock of the calling thread by the time asked
 * for. Every thread has its own clock (a thread stands for one CPU); when
 * a thread takes a mutex or spinlock its clock moves forward to the time
 * the previous holder let go, if that is later, so the time seen through
 * one lock is a single consistent timeline. Read the clock with
 * sim_clock_ns() (see <sim/sim.h>).
 */
#ifndef _LINUX_DELAY_H
#define _LINUX_DELAY_H

#include <linux/types.h>

void __const_udelay(unsigned long xloops);
void __udelay(unsigned long usecs);
void __ndelay(unsigned long nsecs);

/*
 * 2**32 / 1000000, rounded up: microseconds to the loop unit of
 * __const_udelay(). A constant of 20000 us or more is a mistake (a
 * busy-wait that long wants mdelay() or a sleep); it calls __bad_udelay(),
 * which exists nowhere, so the module does not link, as on x86.
 */
void __bad_udelay(void);
#define udelay(n)							\
	(__builtin_constant_p(n) ?					\
	 ((n) / 20000 >= 1 ? __bad_udelay() :				\
	  __const_udelay((unsigned long)(n) * 0x10c7ul)) :		\
	 __udelay(n))
#define ndelay(n)	__ndelay(n)

#define MAX_UDELAY_MS	5

/* One busy-wait of 1 ms per millisecond asked for. */
#define mdelay(n)							\
({									\
	unsigned long __ms = (n);					\
	while (__ms--)							\
		udelay(1000);						\
})

/* Sleeping waits: they may not be used where sleeping is forbidden. */
void msleep(unsigned int msecs);
unsigned long msleep_interruptible(unsigned int msecs);
void usleep_range(unsigned long min, unsigned long max);
void fsleep(unsigned long usecs);

#endif /* _LINUX_DELAY_H */
