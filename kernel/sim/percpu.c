/*
 * Per-CPU memory over the simulated CPUs, and the CPU a thread runs as.
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <linux/kernel.h>
#include <linux/percpu.h>
#include <sim/net.h>
#include <sim/sim.h>

#include "sim_internal.h"

/* Gives each simulated CPU its own copy of an allocation and keeps a thread's CPU number in a
   thread-local variable. __alloc_percpu_gfp() lays out one line for the header and then NR_CPUS
   copies a stride apart; free_percpu() steps back over that line to release the block. live counts
   the blocks not yet freed. */
__thread unsigned int __sim_this_cpu;

static long live;
static pthread_mutex_t last_lock = PTHREAD_MUTEX_INITIALIZER;
static struct sim_percpu_request last;

void sim_cpu_set(unsigned int cpu)
{
	if (cpu >= NR_CPUS) {
		sim_report_bug("BUG: CPU %u does not exist (%d CPUs)", cpu, NR_CPUS);
		return;
	}
	__sim_this_cpu = cpu;
}

unsigned int sim_cpu_count(void)
{
	return NR_CPUS;
}

void __percpu *__alloc_percpu_gfp(size_t size, size_t align, gfp_t gfp)
{
	struct __sim_percpu_hdr *hdr;
	size_t stride;
	char *base;

	/* Recorded before the checks, so refused requests can be inspected as well. */
	pthread_mutex_lock(&last_lock);
	last.size = size;
	last.align = align;
	last.gfp = gfp;
	pthread_mutex_unlock(&last_lock);

	if (gfp & __GFP_DIRECT_RECLAIM)
		might_sleep();
	/* The mask test refuses alignments that are not powers of two: 48 & 47 is 32, while 64 & 63 is
	   0. */
	if (!size || size > (1 << 20) || align > SIM_PERCPU_LINE ||
	    (align & (align - 1)))
		return NULL;
	if (sim_fault_hit("__alloc_percpu_gfp"))
		return NULL;

	/* Whole line pairs per copy: no two CPUs write into the same line. */
	stride = round_up(size, (size_t)SIM_PERCPU_LINE);
	base = aligned_alloc(SIM_PERCPU_LINE, SIM_PERCPU_LINE + stride * NR_CPUS);
	if (!base)
		return NULL;
	memset(base, 0, SIM_PERCPU_LINE + stride * NR_CPUS);
	hdr = (struct __sim_percpu_hdr *)base;
	hdr->size = size;
	hdr->stride = stride;
	__atomic_add_fetch(&live, 1, __ATOMIC_SEQ_CST);
	/* Callers get the address of the first copy, never the start of the block. */
	return base + SIM_PERCPU_LINE;
}

void __percpu *__alloc_percpu(size_t size, size_t align)
{
	return __alloc_percpu_gfp(size, align, GFP_KERNEL);
}

void free_percpu(void __percpu *ptr)
{
	if (!ptr)
		return;
	__atomic_sub_fetch(&live, 1, __ATOMIC_SEQ_CST);
	free((char *)ptr - SIM_PERCPU_LINE);
}

long sim_percpu_live(void)
{
	return __atomic_load_n(&live, __ATOMIC_SEQ_CST);
}

struct sim_percpu_request sim_percpu_last_request(void)
{
	struct sim_percpu_request r;

	pthread_mutex_lock(&last_lock);
	r = last;
	pthread_mutex_unlock(&last_lock);
	return r;
}
