/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Preemption count of the calling thread: raised by spinlocks and
 * preempt_disable(), checked by might_sleep().
 */
#ifndef __LINUX_PREEMPT_H
#define __LINUX_PREEMPT_H

void preempt_count_add(int val);
void preempt_count_sub(int val);
int preempt_count(void);

#define preempt_disable()		preempt_count_add(1)
#define preempt_enable()		preempt_count_sub(1)
#define preempt_enable_no_resched()	preempt_count_sub(1)
#define in_atomic()			(preempt_count() != 0)
#define in_interrupt()			(0)
#define in_irq()			(0)
#define in_softirq()			(0)
#define in_task()			(1)

#endif
