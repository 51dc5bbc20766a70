/*
 * Read-write semaphores with their holders recorded.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/bug.h>
#include <linux/kernel.h>
#include <linux/rwsem.h>

#include "sim_internal.h"
#include "net_internal.h"

/* Wraps a pthread rwlock kept inside each rw_semaphore and records who holds it, so that wrong use
   is reported. The take functions register with the lock-order checker, wait for the rwlock, then
   update the holder fields; the release functions check those fields first and undo the steps in
   reverse. The assertions guarantee that the opaque storage can hold the real rwlock, which
   prwlock() relies on. */
_Static_assert(sizeof(pthread_rwlock_t) <= sizeof(struct sim_pthread_rwlock), "rwlock room");
_Static_assert(_Alignof(pthread_rwlock_t) <= _Alignof(struct sim_pthread_rwlock),
	       "rwlock align");

static pthread_rwlock_t *prwlock(struct sim_pthread_rwlock *l)
{
	return (pthread_rwlock_t *)(void *)l;
}

/* Statically defined semaphores start as all zero: that must be unlocked. */
static void __attribute__((constructor)) check_zero_is_unlocked(void)
{
	static const pthread_rwlock_t init = PTHREAD_RWLOCK_INITIALIZER;
	static const struct sim_pthread_rwlock zero;

	/* Only sizeof(init) bytes are compared; the size assertion ensures that zero has that many. */
	if (memcmp(&init, &zero, sizeof(init)) != 0) {
		fprintf(stderr, "kernel stand-in: PTHREAD_RWLOCK_INITIALIZER is not all zero\n");
		abort();
	}
}

void __init_rwsem(struct rw_semaphore *sem, const char *name,
		  struct lock_class_key *key)
{
	pthread_rwlock_init(prwlock(&sem->lock), NULL);
	sem->write_held = 0;
	sem->readers = 0;
	sem->name = name;
	sem->key = key;
	/* 0 means the lock class is not looked up yet. */
	sem->dep_class = 0;
}

void down_read(struct rw_semaphore *sem)
{
	might_sleep();
	/* Registered before the wait, so the order check has run even if the thread then blocks for
	   ever. */
	sim_lock_acquire(sem, sem->key, &sem->dep_class, sem->name, 0);
	pthread_rwlock_rdlock(prwlock(&sem->lock));
	__atomic_add_fetch(&sem->readers, 1, __ATOMIC_SEQ_CST);
	sim_trace_lock("down_read", sem->name);
}

void up_read(struct rw_semaphore *sem)
{
	/* Releasing a read hold this task does not have would take one
	 * from another reader (or unlock a writer's hold): lockdep's bad
	 * unlock balance. It is not released, so the semaphore's state stays
	 * sound. */
	if (!sim_lock_held(sem) || sem->write_held ||
	    __atomic_load_n(&sem->readers, __ATOMIC_SEQ_CST) <= 0) {
		sim_report_bug("BUG: bad unlock balance detected: %s released by up_read() "
			       "but not held for reading by this task",
			       sem->name);
		return;
	}
	sim_trace_lock("up_read", sem->name);
	/* The records go before the unlock: afterwards the semaphore may already belong to another
	   thread. */
	__atomic_sub_fetch(&sem->readers, 1, __ATOMIC_SEQ_CST);
	sim_lock_release(sem);
	pthread_rwlock_unlock(prwlock(&sem->lock));
}

void down_write(struct rw_semaphore *sem)
{
	might_sleep();
	/* Waiting here would be a deadlock with itself. The second take is skipped, so the first
	   up_write() releases the semaphore and a second one is reported. */
	if (sem->write_held && pthread_equal(sem->writer, pthread_self())) {
		sim_report_bug("BUG: %s taken for writing twice by one task", sem->name);
		return;
	}
	sim_check_order_before_rwsem(sem);
	sim_lock_acquire(sem, sem->key, &sem->dep_class, sem->name, 0);
	pthread_rwlock_wrlock(prwlock(&sem->lock));
	/* Writer fields change only while the rwlock is held for writing. */
	sem->writer = pthread_self();
	sem->write_held = 1;
	sim_trace_lock("down_write", sem->name);
}

void up_write(struct rw_semaphore *sem)
{
	if (!rwsem_write_held_by_current(sem)) {
		sim_report_bug("BUG: %s released for writing by a task not holding it",
			       sem->name);
		return;
	}
	sim_trace_lock("up_write", sem->name);
	/* Cleared before the unlock, or it could wipe the mark of the next writer. */
	sem->write_held = 0;
	sim_lock_release(sem);
	pthread_rwlock_unlock(prwlock(&sem->lock));
}

int rwsem_is_locked(struct rw_semaphore *sem)
{
	/* True for a hold by any task, not just the caller. */
	return sem->write_held || __atomic_load_n(&sem->readers, __ATOMIC_SEQ_CST);
}

bool rwsem_write_held_by_current(struct rw_semaphore *sem)
{
	return sem->write_held && pthread_equal(sem->writer, pthread_self());
}

void __lockdep_assert_rwsem_held_write(struct rw_semaphore *sem, const char *file,
				       int line)
{
	/* Only logs the violation; the caller carries on. */
	if (!rwsem_write_held_by_current(sem))
		sim_lock_violation("%s not held for writing at %s:%d", sem->name, file,
				   line);
}
