/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Local interrupt masking. Each thread stands for one CPU: its interrupt
 * state is recorded per thread, with counters a test can read (see
 * <sim/sim.h>). Nothing is really masked.
 */
#ifndef _LINUX_TRACE_IRQFLAGS_H
#define _LINUX_TRACE_IRQFLAGS_H

#include <linux/types.h>

void arch_local_irq_disable(void);
void arch_local_irq_enable(void);
unsigned long arch_local_irq_save(void);
void arch_local_irq_restore(unsigned long flags);
unsigned long arch_local_save_flags(void);
bool arch_irqs_disabled_flags(unsigned long flags);
bool arch_irqs_disabled(void);

#define local_irq_disable()		arch_local_irq_disable()
#define local_irq_enable()		arch_local_irq_enable()
#define local_irq_save(flags)		do { (flags) = arch_local_irq_save(); } while (0)
#define local_irq_restore(flags)	arch_local_irq_restore(flags)
#define local_save_flags(flags)		do { (flags) = arch_local_save_flags(); } while (0)
#define irqs_disabled()			arch_irqs_disabled()
#define irqs_disabled_flags(flags)	arch_irqs_disabled_flags(flags)

#endif
