/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Spinlocks. Holding one raises the calling thread's preemption count, so
 * might_sleep() catches a sleeping call under it; the _irq variants also
 * disable local interrupts (see <linux/irqflags.h>) and the _bh variants
 * bottom halves. Like a mutex, taking the lock carries the previous
 * holder's virtual clock over, and its lock-order class is the
 * spin_lock_init() call site or the lock itself (see <linux/mutex.h>).
 */
#ifndef __LINUX_SPINLOCK_H
#define __LINUX_SPINLOCK_H

#include <linux/compiler.h>
#include <linux/irqflags.h>
#include <linux/mutex.h>
#include <linux/preempt.h>
#include <linux/types.h>

/* Builds spinlocks from a mutex with a record of its holder, name, release time and lock-order
   class. spinlock_t only wraps raw_spinlock_t, so a spin_ macro passes the address of rlock to the
   function its raw_ counterpart calls. A lock gets its state from a static initializer or an init
   macro before it is first taken, and is released by the unlock with the matching suffix. */
typedef struct raw_spinlock {
	struct sim_pthread_mutex lock;
	unsigned long owner;
	int owned;
	const char *name;
	u64 release_ns;
	/* Stays NULL under the static initializers, and the lock is then a class of its own. */
	const struct lock_class_key *key;
	int dep_class;
} raw_spinlock_t;

typedef struct spinlock {
	struct raw_spinlock rlock;
} spinlock_t;

/* Sets only the name and leaves the other members zero: DEFINE_SPINLOCK(foo) names the lock "foo". */
#define __RAW_SPIN_LOCK_UNLOCKED(lockname) \
	{ .name = #lockname }
#define __SPIN_LOCK_UNLOCKED(lockname) \
	{ .rlock = __RAW_SPIN_LOCK_UNLOCKED(lockname) }

#define DEFINE_RAW_SPINLOCK(x)	raw_spinlock_t x = __RAW_SPIN_LOCK_UNLOCKED(x)
#define DEFINE_SPINLOCK(x)	spinlock_t x = __SPIN_LOCK_UNLOCKED(x)

void __raw_spin_lock_init(raw_spinlock_t *lock, const char *name,
			  struct lock_class_key *key);
/* Each expansion has its own static key, so locks set up by one call in a loop share a class,
   while two call sites give two. The name arrives as a string because the callers stringify their
   own argument: spin_lock_init(&p->lock) records "&p->lock". */
#define __sim_spin_lock_init(raw, name)					\
do {									\
	static struct lock_class_key __key;				\
	__raw_spin_lock_init((raw), name, &__key);			\
} while (0)
#define raw_spin_lock_init(lock)	__sim_spin_lock_init((lock), #lock)
#define spin_lock_init(lock)		__sim_spin_lock_init(&(lock)->rlock, #lock)

void _raw_spin_lock(raw_spinlock_t *lock);
void _raw_spin_unlock(raw_spinlock_t *lock);
int _raw_spin_trylock(raw_spinlock_t *lock);
void _raw_spin_lock_irq(raw_spinlock_t *lock);
void _raw_spin_unlock_irq(raw_spinlock_t *lock);
unsigned long _raw_spin_lock_irqsave(raw_spinlock_t *lock);
void _raw_spin_unlock_irqrestore(raw_spinlock_t *lock, unsigned long flags);
void _raw_spin_lock_bh(raw_spinlock_t *lock);
void _raw_spin_unlock_bh(raw_spinlock_t *lock);
bool raw_spin_is_locked(raw_spinlock_t *lock);
bool raw_spin_held_by_current(raw_spinlock_t *lock);
void __assert_raw_spin_locked(raw_spinlock_t *lock, const char *file, int line);

#define raw_spin_lock(lock)		_raw_spin_lock(lock)
#define raw_spin_unlock(lock)		_raw_spin_unlock(lock)
#define raw_spin_trylock(lock)		_raw_spin_trylock(lock)
#define raw_spin_lock_irq(lock)		_raw_spin_lock_irq(lock)
#define raw_spin_unlock_irq(lock)	_raw_spin_unlock_irq(lock)
/* A macro, since it assigns to flags: the caller passes the variable itself, not its address. The
   same variable must reach the matching irqrestore, which puts back the earlier interrupt state. */
#define raw_spin_lock_irqsave(lock, flags) \
	do { (flags) = _raw_spin_lock_irqsave(lock); } while (0)
#define raw_spin_unlock_irqrestore(lock, flags) \
	_raw_spin_unlock_irqrestore(lock, flags)

#define spin_lock(lock)			_raw_spin_lock(&(lock)->rlock)
#define spin_unlock(lock)		_raw_spin_unlock(&(lock)->rlock)
#define spin_trylock(lock)		_raw_spin_trylock(&(lock)->rlock)
#define spin_lock_irq(lock)		_raw_spin_lock_irq(&(lock)->rlock)
#define spin_unlock_irq(lock)		_raw_spin_unlock_irq(&(lock)->rlock)
#define spin_lock_bh(lock)		_raw_spin_lock_bh(&(lock)->rlock)
#define spin_unlock_bh(lock)		_raw_spin_unlock_bh(&(lock)->rlock)
#define spin_lock_irqsave(lock, flags) \
	do { (flags) = _raw_spin_lock_irqsave(&(lock)->rlock); } while (0)
#define spin_unlock_irqrestore(lock, flags) \
	_raw_spin_unlock_irqrestore(&(lock)->rlock, flags)
#define spin_is_locked(lock)		raw_spin_is_locked(&(lock)->rlock)
/* A macro, so that the file and line reported are the caller's. */
#define assert_spin_locked(lock) \
	__assert_raw_spin_locked(&(lock)->rlock, __FILE__, __LINE__)
#define lockdep_assert_held_spin(lock)	assert_spin_locked(lock)

#endif /* __LINUX_SPINLOCK_H */
