/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Preemption count of the calling thread, laid out as the kernel's: the
 * low byte counts preempt_disable() and spinlocks held, the next byte
 * disabled bottom halves (see <linux/bottom_half.h>). might_sleep() and
 * the per-CPU accessors check it.
 */
#ifndef __LINUX_PREEMPT_H
#define __LINUX_PREEMPT_H

#include <linux/irqflags.h>

#define PREEMPT_MASK			0x000000ffUL
#define SOFTIRQ_SHIFT			8
#define SOFTIRQ_MASK			(0xffUL << SOFTIRQ_SHIFT)
#define SOFTIRQ_OFFSET			(1UL << SOFTIRQ_SHIFT)
#define SOFTIRQ_DISABLE_OFFSET		(2 * SOFTIRQ_OFFSET)

void preempt_count_add(int val);
void preempt_count_sub(int val);
int preempt_count(void);

#define softirq_count()			(preempt_count() & SOFTIRQ_MASK)

#define preempt_disable()		preempt_count_add(1)
#define preempt_enable()		preempt_count_sub(1)
#define preempt_enable_no_resched()	preempt_count_sub(1)
#define in_atomic()			(preempt_count() != 0)
/* No hard interrupts here; bottom halves disabled count as in the kernel. */
#define in_interrupt()			(softirq_count() != 0)
#define in_irq()			(0)
#define in_hardirq()			(0)
#define in_softirq()			(softirq_count() != 0)
#define in_serving_softirq()		(0)
#define in_task()			(1)
#define preemptible()			(preempt_count() == 0 && !irqs_disabled())

#endif
