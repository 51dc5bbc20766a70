/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Scheduling. Threads of a test are real threads, so cond_resched() has
 * nothing to give up; it is counted so a test sees that a long loop
 * offers to.
 */
#ifndef _LINUX_SCHED_H
#define _LINUX_SCHED_H

int __cond_resched(void);
#define cond_resched()	__cond_resched()

#endif
