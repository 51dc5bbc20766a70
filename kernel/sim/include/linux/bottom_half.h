/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Bottom halves: disabling them raises the calling thread's preemption
 * count by SOFTIRQ_DISABLE_OFFSET, so the code in between is atomic and
 * in_softirq() holds. No softirq ever runs here.
 */
#ifndef _LINUX_BH_H
#define _LINUX_BH_H

#include <linux/preempt.h>

void local_bh_disable(void);
void local_bh_enable(void);

#endif
