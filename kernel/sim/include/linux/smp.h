/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Simulated CPUs. There are NR_CPUS of them, all possible and online;
 * each thread runs as one of them (CPU 0 unless it says otherwise, see
 * <sim/net.h>), so per-CPU data is private to a thread.
 */
#ifndef __LINUX_SMP_H
#define __LINUX_SMP_H

#include <linux/preempt.h>

#define NR_CPUS		8

extern __thread unsigned int __sim_this_cpu;

/*
 * As with the kernel's preemption debugging: smp_processor_id() (and with
 * it this_cpu_ptr()) reports a BUG when the caller could be preempted and
 * moved to another CPU; raw_smp_processor_id() does not check.
 */
unsigned int debug_smp_processor_id(void);

#define raw_smp_processor_id()	(__sim_this_cpu)
#define smp_processor_id()	debug_smp_processor_id()
#define get_cpu()		({ preempt_disable(); __sim_this_cpu; })
#define put_cpu()		preempt_enable()

#define nr_cpu_ids		((unsigned int)NR_CPUS)
#define num_possible_cpus()	((unsigned int)NR_CPUS)
#define num_online_cpus()	((unsigned int)NR_CPUS)

#define for_each_possible_cpu(cpu) \
	for ((cpu) = 0; (cpu) < NR_CPUS; (cpu)++)
#define for_each_online_cpu(cpu)	for_each_possible_cpu(cpu)

#endif
