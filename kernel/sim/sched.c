/*
 * Scheduling points.
 */
#include <linux/kernel.h>
#include <linux/sched.h>
#include <sim/net.h>

/* Counts scheduling points across all threads; each call returns 0, meaning that no reschedule
   took place. */
static unsigned long cond_resched_calls;

int __cond_resched(void)
{
	might_sleep();
	__atomic_add_fetch(&cond_resched_calls, 1, __ATOMIC_SEQ_CST);
	return 0;
}

unsigned long sim_cond_resched_calls(void)
{
	return __atomic_load_n(&cond_resched_calls, __ATOMIC_SEQ_CST);
}
