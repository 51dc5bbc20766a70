/*
 * Mutexes and spinlocks on POSIX mutexes, with owner tracking, the
 * preemption and interrupt effects of spinlocks, and the hand-over of the
 * virtual clock from one holder to the next.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/bottom_half.h>
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <sim/sim.h>

#include "sim_internal.h"

/* The room the headers leave for the C library's mutex. */
_Static_assert(sizeof(pthread_mutex_t) <= sizeof(struct sim_pthread_mutex), "mutex room");
/* pmutex() casts the header's struct to the C library's type, so the struct must be aligned at
   least as strictly. */
_Static_assert(_Alignof(pthread_mutex_t) <= _Alignof(struct sim_pthread_mutex), "mutex align");
/* set_owner() stores a pthread_t in an unsigned long and owned_by_me() compares it back, so the
   two must be the same size. */
_Static_assert(sizeof(pthread_t) == sizeof(unsigned long), "thread id");

static pthread_mutex_t *pmutex(struct sim_pthread_mutex *m)
{
	return (pthread_mutex_t *)(void *)m;
}

/* Statically defined locks start as all zero: that must be unlocked. */
static void __attribute__((constructor)) check_zero_is_unlocked(void)
{
	static const pthread_mutex_t init = PTHREAD_MUTEX_INITIALIZER;
	/* Static storage without an initializer starts as zero bytes, just like a lock defined at file
	   scope. */
	static const struct sim_pthread_mutex zero;

	/* Compares sizeof(init) bytes, because the header's struct may be larger than the C library's
	   mutex. */
	if (memcmp(&init, &zero, sizeof(init)) != 0) {
		fprintf(stderr, "kernel stand-in: PTHREAD_MUTEX_INITIALIZER is not all zero\n");
		abort();
	}
}

/* The owner field means something only while owned is set: an unlock clears the flag and leaves
   the old thread id behind. */
static bool owned_by_me(const int *owned, const unsigned long *owner)
{
	return __atomic_load_n(owned, __ATOMIC_SEQ_CST) &&
	       pthread_equal(__atomic_load_n(owner, __ATOMIC_SEQ_CST), pthread_self());
}

static void set_owner(int *owned, unsigned long *owner)
{
	/* The owner goes in before the flag. The other way round, a thread that held the lock earlier
	   could see owned as 1 next to its own stale id and take itself for the holder. */
	__atomic_store_n(owner, pthread_self(), __ATOMIC_SEQ_CST);
	__atomic_store_n(owned, 1, __ATOMIC_SEQ_CST);
}

/* Mutexes. */

void __mutex_init(struct mutex *lock, const char *name, struct lock_class_key *key)
{
	pthread_mutex_init(pmutex(&lock->wait_lock), NULL);
	lock->owned = 0;
	lock->name = name;
	lock->release_ns = 0;
	lock->key = key;
	lock->dep_class = 0;
}

/* Runs with the pthread mutex already held, so release_ns is the value the previous holder stored
   before letting go. */
static void mutex_acquired(struct mutex *lock)
{
	set_owner(&lock->owned, &lock->owner);
	sim_clock_sync(lock->release_ns);
}

static void (*lock_hook)(void *ctx, const char *name);
static void *lock_hook_ctx;

void sim_mutex_lock_hook(void (*fn)(void *ctx, const char *name), void *ctx)
{
	/* The context is stored before the function, so a thread that sees a newly installed hook also
	   finds its context. */
	__atomic_store_n(&lock_hook_ctx, ctx, __ATOMIC_SEQ_CST);
	__atomic_store_n(&lock_hook, fn, __ATOMIC_SEQ_CST);
}

static void mutex_lock_class(struct mutex *lock, unsigned int subclass)
{
	void (*hook)(void *ctx, const char *name);

	might_sleep();
	/* Waiting for a mutex this thread already holds would hang for good, so the program stops here
	   with a message instead. */
	if (owned_by_me(&lock->owned, &lock->owner)) {
		sim_report_bug("BUG: recursive locking of mutex %s: deadlock", lock->name);
		fprintf(stderr, "recursive locking of mutex %s\n", lock->name);
		abort();
	}
	hook = __atomic_load_n(&lock_hook, __ATOMIC_SEQ_CST);
	if (hook)
		hook(__atomic_load_n(&lock_hook_ctx, __ATOMIC_SEQ_CST), lock->name);
	/* Checked before waiting, so an inverted order is reported even
	 * when this time it would deadlock. */
	sim_lock_acquire(lock, lock->key, &lock->dep_class, lock->name,
			 SIM_LOCK_SUBCLASS(subclass));
	pthread_mutex_lock(pmutex(&lock->wait_lock));
	mutex_acquired(lock);
}

void mutex_lock(struct mutex *lock)
{
	mutex_lock_class(lock, 0);
}

void mutex_lock_nested(struct mutex *lock, unsigned int subclass)
{
	if (subclass >= MAX_LOCKDEP_SUBCLASSES) {
		sim_report_bug("BUG: looking up invalid subclass: %u", subclass);
		/* The lock is still taken, as subclass 0, so the caller's later unlock stays balanced. */
		subclass = 0;
	}
	mutex_lock_class(lock, subclass);
}

/* Waits without looking at signals, so callers get 0 and their error path is not entered. */
int mutex_lock_interruptible(struct mutex *lock)
{
	mutex_lock(lock);
	return 0;
}

int mutex_lock_killable(struct mutex *lock)
{
	mutex_lock(lock);
	return 0;
}

/* Returns 1 when the lock was taken and 0 when it was not. A holder that tries again gets 0, not
   the recursion abort of mutex_lock(). */
int mutex_trylock(struct mutex *lock)
{
	if (pthread_mutex_trylock(pmutex(&lock->wait_lock)) != 0)
		return 0;
	/* Recorded only after success: a failed try must leave no trace in the lock order records. */
	sim_lock_acquire(lock, lock->key, &lock->dep_class, lock->name, SIM_LOCK_TRY);
	mutex_acquired(lock);
	return 1;
}

void mutex_unlock(struct mutex *lock)
{
	if (!owned_by_me(&lock->owned, &lock->owner)) {
		sim_report_bug("BUG: mutex %s unlocked by a thread that does not hold it",
			       lock->name);
		/* The pthread mutex is left alone, as unlocking one that another thread holds is
		   undefined. */
		return;
	}
	/* Written while the lock is still held, so the next holder can pass it to sim_clock_sync(). */
	lock->release_ns = sim_clock_ns();
	/* Must come before the pthread unlock. Cleared afterwards, it could wipe out the flag that the
	   next holder has just set. */
	__atomic_store_n(&lock->owned, 0, __ATOMIC_SEQ_CST);
	sim_lock_release(lock);
	pthread_mutex_unlock(pmutex(&lock->wait_lock));
}

/* True whichever thread holds the mutex; mutex_held_by_current() asks about the caller. */
bool mutex_is_locked(struct mutex *lock)
{
	return __atomic_load_n(&lock->owned, __ATOMIC_SEQ_CST);
}

bool mutex_held_by_current(struct mutex *lock)
{
	return owned_by_me(&lock->owned, &lock->owner);
}

void mutex_destroy(struct mutex *lock)
{
	if (mutex_is_locked(lock))
		sim_report_bug("BUG: mutex %s destroyed while locked", lock->name);
}

void __lockdep_assert_mutex_held(struct mutex *lock, const char *file, int line)
{
	if (!mutex_held_by_current(lock))
		sim_report_bug("BUG: %s:%d: mutex %s not held", file, line, lock->name);
}

/* Spinlocks. */

void __raw_spin_lock_init(raw_spinlock_t *lock, const char *name,
			  struct lock_class_key *key)
{
	pthread_mutex_init(pmutex(&lock->lock), NULL);
	lock->owned = 0;
	lock->name = name;
	lock->release_ns = 0;
	lock->key = key;
	lock->dep_class = 0;
}

void _raw_spin_lock(raw_spinlock_t *lock)
{
	if (owned_by_me(&lock->owned, &lock->owner)) {
		sim_report_bug("BUG: spinlock recursion on %s", lock->name);
		fprintf(stderr, "spinlock recursion on %s\n", lock->name);
		abort();
	}
	/* Preemption goes off before the wait, so there is no moment at which the lock is held with
	   preemption still on. */
	preempt_disable();
	sim_lock_acquire(lock, lock->key, &lock->dep_class, lock->name, 0);
	pthread_mutex_lock(pmutex(&lock->lock));
	set_owner(&lock->owned, &lock->owner);
	sim_clock_sync(lock->release_ns);
}

int _raw_spin_trylock(raw_spinlock_t *lock)
{
	preempt_disable();
	if (pthread_mutex_trylock(pmutex(&lock->lock)) != 0) {
		/* Undoes the preempt_disable() above, so a failed try leaves the preemption count as it
		   was. */
		preempt_enable();
		return 0;
	}
	sim_lock_acquire(lock, lock->key, &lock->dep_class, lock->name, SIM_LOCK_TRY);
	set_owner(&lock->owned, &lock->owner);
	sim_clock_sync(lock->release_ns);
	return 1;
}

void _raw_spin_unlock(raw_spinlock_t *lock)
{
	if (!owned_by_me(&lock->owned, &lock->owner)) {
		sim_report_bug("BUG: spinlock %s unlocked by a thread that does not hold it",
			       lock->name);
		return;
	}
	lock->release_ns = sim_clock_ns();
	__atomic_store_n(&lock->owned, 0, __ATOMIC_SEQ_CST);
	sim_lock_release(lock);
	pthread_mutex_unlock(pmutex(&lock->lock));
	/* Last, once the mutex is free, in the reverse order of _raw_spin_lock(). */
	preempt_enable();
}

void _raw_spin_lock_irq(raw_spinlock_t *lock)
{
	/* Interrupts go off first; otherwise a handler could arrive while the lock is held and try to
	   take it again. */
	local_irq_disable();
	_raw_spin_lock(lock);
}

void _raw_spin_unlock_irq(raw_spinlock_t *lock)
{
	_raw_spin_unlock(lock);
	/* Turns interrupts on whatever their state was before the lock. A caller that may already run
	   with them off needs the irqsave pair. */
	local_irq_enable();
}

unsigned long _raw_spin_lock_irqsave(raw_spinlock_t *lock)
{
	unsigned long flags;

	local_irq_save(flags);
	_raw_spin_lock(lock);
	/* The caller keeps the previous interrupt state and hands it to the matching irqrestore, which
	   lets such sections nest. */
	return flags;
}

void _raw_spin_unlock_irqrestore(raw_spinlock_t *lock, unsigned long flags)
{
	_raw_spin_unlock(lock);
	local_irq_restore(flags);
}

void _raw_spin_lock_bh(raw_spinlock_t *lock)
{
	local_bh_disable();
	_raw_spin_lock(lock);
}

void _raw_spin_unlock_bh(raw_spinlock_t *lock)
{
	_raw_spin_unlock(lock);
	local_bh_enable();
}

bool raw_spin_is_locked(raw_spinlock_t *lock)
{
	return __atomic_load_n(&lock->owned, __ATOMIC_SEQ_CST);
}

bool raw_spin_held_by_current(raw_spinlock_t *lock)
{
	return owned_by_me(&lock->owned, &lock->owner);
}

void __assert_raw_spin_locked(raw_spinlock_t *lock, const char *file, int line)
{
	/* Satisfied when some thread holds the lock, unlike __lockdep_assert_mutex_held(), which wants
	   the caller to be the holder. */
	if (!raw_spin_is_locked(lock))
		sim_report_bug("BUG: %s:%d: spinlock %s not locked", file, line, lock->name);
}
