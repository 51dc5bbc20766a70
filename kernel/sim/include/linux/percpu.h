/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Per-CPU memory. One allocation holds a copy for every simulated CPU;
 * the copies sit a whole number of cache-line pairs apart, so CPUs that
 * update their own copy never share a line. The copies come zeroed.
 * Allocations are counted and can be made to fail (see <sim/net.h>).
 */
#ifndef __LINUX_PERCPU_H
#define __LINUX_PERCPU_H

#include <linux/compiler.h>
#include <linux/gfp.h>
#include <linux/smp.h>
#include <linux/types.h>

#define SIM_PERCPU_LINE		128

/* Kept in the line in front of the CPU 0 copy. */
struct __sim_percpu_hdr {
	size_t size;
	size_t stride;
};

static inline void *__sim_per_cpu_ptr(const void *ptr, unsigned int cpu)
{
	const struct __sim_percpu_hdr *hdr = (const struct __sim_percpu_hdr *)
		((const char *)ptr - SIM_PERCPU_LINE);

	return (char *)ptr + (size_t)cpu * hdr->stride;
}

#define per_cpu_ptr(ptr, cpu) \
	((__typeof__(ptr))__sim_per_cpu_ptr((ptr), (cpu)))
#define raw_cpu_ptr(ptr)	per_cpu_ptr(ptr, raw_smp_processor_id())
#define this_cpu_ptr(ptr)	per_cpu_ptr(ptr, smp_processor_id())

void __percpu *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp);
void __percpu *__alloc_percpu(size_t size, size_t align);
void free_percpu(void __percpu *ptr);

#define alloc_percpu_gfp(type, gfp) \
	((type __percpu *)__alloc_percpu_gfp(sizeof(type), __alignof__(type), gfp))
#define alloc_percpu(type) \
	((type __percpu *)__alloc_percpu(sizeof(type), __alignof__(type)))

#endif
