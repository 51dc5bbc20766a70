/*
 * The warnings of saturating reference counters (<linux/refcount.h>):
 * each kind once, as the kernel gives them, until sim_reset().
 */
#include <linux/bug.h>
#include <linux/kernel.h>
#include <linux/refcount.h>

#include "sim_internal.h"

/* Pins a misused reference counter at the saturated value and warns about it. The warned flags,
   one per kind and shared by all counters, limit the output. */
static bool warned[REFCOUNT_DEC_LEAK + 1];

void refcount_warn_saturate(refcount_t *r, enum refcount_saturation_type t)
{
	static const char *const what[] = {
		[REFCOUNT_ADD_NOT_ZERO_OVF] = "saturated; leaking memory",
		[REFCOUNT_ADD_OVF] = "saturated; leaking memory",
		[REFCOUNT_ADD_UAF] = "addition on 0; use-after-free",
		[REFCOUNT_SUB_UAF] = "underflow; use-after-free",
		[REFCOUNT_DEC_LEAK] = "decrement hit 0; leaking memory",
	};

	refcount_set(r, REFCOUNT_SATURATED);
	/* The exchange lets just one of several racing threads print. The counter is already saturated
	   by then, warning or not. */
	if (t > REFCOUNT_DEC_LEAK || __atomic_exchange_n(&warned[t], true, __ATOMIC_SEQ_CST))
		return;
	WARN(1, "refcount_t: %s.\n", what[t]);
}

void sim_refcount_reset(void)
{
	unsigned int i;

	for (i = 0; i < ARRAY_SIZE(warned); i++)
		__atomic_store_n(&warned[i], false, __ATOMIC_SEQ_CST);
}
