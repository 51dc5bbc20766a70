/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Sleeping locks. The owner is recorded, so lockdep_assert_held() and
 * mutex_is_locked() answer truthfully; locking a mutex the caller already
 * holds is reported as a BUG. Taking the lock also carries the virtual
 * clock of the previous holder over (see <linux/delay.h>).
 *
 * As with lockdep, every lock has a class: the mutex_init() call site, or
 * the lock itself for one defined statically. The order in which classes
 * are taken is recorded, and the first order that closes a cycle (A then
 * B here, B then A elsewhere) is reported as a BUG, and so is taking a
 * lock while holding another of its class, unless mutex_lock_nested()
 * names a subclass for the inner one.
 */
#ifndef __LINUX_MUTEX_H
#define __LINUX_MUTEX_H

#include <linux/compiler.h>
#include <linux/types.h>

/* Up to 8 subclasses, as lockdep has: key + subclass names each. */
#define MAX_LOCKDEP_SUBCLASSES	8U
#define SINGLE_DEPTH_NESTING	1

struct lock_class_key {
	char subkeys[MAX_LOCKDEP_SUBCLASSES];
};

/*
 * Room for the C library's mutex that the stand-in's locks are built on
 * (its header is not for modules); all zero is unlocked.
 */
struct sim_pthread_mutex {
	union {
		char size[40];
		long align;
	};
};

struct mutex {
	struct sim_pthread_mutex wait_lock;
	unsigned long owner;	/* the holder's thread */
	int owned;		/* owner is valid */
	const char *name;	/* lock class name, as lockdep would show it */
	u64 release_ns;		/* virtual time of the last unlock */
	const struct lock_class_key *key;	/* NULL: the lock is its class */
	int dep_class;		/* lock-order class, 0 until first taken */
};

#define __MUTEX_INITIALIZER(lockname) \
	{ .name = #lockname }

#define DEFINE_MUTEX(mutexname) \
	struct mutex mutexname = __MUTEX_INITIALIZER(mutexname)

void __mutex_init(struct mutex *lock, const char *name, struct lock_class_key *key);
#define mutex_init(mutex)						\
do {									\
	static struct lock_class_key __key;				\
	__mutex_init((mutex), #mutex, &__key);				\
} while (0)

void mutex_lock(struct mutex *lock);
int __must_check mutex_lock_interruptible(struct mutex *lock);
int __must_check mutex_lock_killable(struct mutex *lock);
int mutex_trylock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);
bool mutex_is_locked(struct mutex *lock);
void mutex_destroy(struct mutex *lock);

void mutex_lock_nested(struct mutex *lock, unsigned int subclass);

/* True when the calling thread holds the lock. */
bool mutex_held_by_current(struct mutex *lock);

void __lockdep_assert_mutex_held(struct mutex *lock, const char *file, int line);
#define lockdep_assert_held(l)	__lockdep_assert_mutex_held(l, __FILE__, __LINE__)

#endif /* __LINUX_MUTEX_H */
