/*
 * State shared by the networking files of the stand-in.
 */
#ifndef SIM_NET_INTERNAL_H
#define SIM_NET_INTERNAL_H

#include <linux/compiler.h>

struct rw_semaphore;

/* Appends "op:name" (or op alone when name is NULL) to the lock trace. */
void sim_trace_lock(const char *op, const char *name);
/* Counts and logs a locking rule that was broken. */
void sim_lock_violation(const char *fmt, ...) __printf(1, 2);
/* Called before sem is taken: RTNL must not be held then. */
void sim_check_order_before_rwsem(struct rw_semaphore *sem);

/* Last error message of the request being carried out. */
void sim_rtnetlink_set_errmsg(const char *msg);

#endif
