/*
 * Read-write semaphores with their holders recorded.
 */
#include <linux/bug.h>
#include <linux/kernel.h>
#include <linux/rwsem.h>

#include "sim_internal.h"
#include "net_internal.h"

void down_read(struct rw_semaphore *sem)
{
	might_sleep();
	sim_lock_acquire(sem, NULL, &sem->dep_class, sem->name, 0);
	pthread_rwlock_rdlock(&sem->lock);
	__atomic_add_fetch(&sem->readers, 1, __ATOMIC_SEQ_CST);
	sim_trace_lock("down_read", sem->name);
}

void up_read(struct rw_semaphore *sem)
{
	sim_trace_lock("up_read", sem->name);
	__atomic_sub_fetch(&sem->readers, 1, __ATOMIC_SEQ_CST);
	sim_lock_release(sem);
	pthread_rwlock_unlock(&sem->lock);
}

void down_write(struct rw_semaphore *sem)
{
	might_sleep();
	if (sem->write_held && pthread_equal(sem->writer, pthread_self())) {
		sim_report_bug("BUG: %s taken for writing twice by one task", sem->name);
		return;
	}
	sim_check_order_before_rwsem(sem);
	sim_lock_acquire(sem, NULL, &sem->dep_class, sem->name, 0);
	pthread_rwlock_wrlock(&sem->lock);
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
	sem->write_held = 0;
	sim_lock_release(sem);
	pthread_rwlock_unlock(&sem->lock);
}

int rwsem_is_locked(struct rw_semaphore *sem)
{
	return sem->write_held || __atomic_load_n(&sem->readers, __ATOMIC_SEQ_CST);
}

bool rwsem_write_held_by_current(struct rw_semaphore *sem)
{
	return sem->write_held && pthread_equal(sem->writer, pthread_self());
}

void __lockdep_assert_rwsem_held_write(struct rw_semaphore *sem, const char *file,
				       int line)
{
	if (!rwsem_write_held_by_current(sem))
		sim_lock_violation("%s not held for writing at %s:%d", sem->name, file,
				   line);
}
