/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Read-write semaphores. Writers and readers are recorded per thread, so
 * lockdep_assert_held_write() and rwsem_is_locked() answer truthfully.
 */
#ifndef _LINUX_RWSEM_H
#define _LINUX_RWSEM_H

#include <pthread.h>
#include <linux/compiler.h>
#include <linux/types.h>

struct rw_semaphore {
	pthread_rwlock_t lock;
	pthread_t writer;
	int write_held;		/* writer is valid */
	int readers;
	const char *name;
	int dep_class;		/* lock-order class: the semaphore itself */
};

#define __RWSEM_INITIALIZER(lockname) \
	{ .lock = PTHREAD_RWLOCK_INITIALIZER, .name = #lockname }
#define DECLARE_RWSEM(lockname) \
	struct rw_semaphore lockname = __RWSEM_INITIALIZER(lockname)

void down_read(struct rw_semaphore *sem);
void up_read(struct rw_semaphore *sem);
void down_write(struct rw_semaphore *sem);
void up_write(struct rw_semaphore *sem);
int rwsem_is_locked(struct rw_semaphore *sem);
/* True when the calling thread holds sem for writing. */
bool rwsem_write_held_by_current(struct rw_semaphore *sem);

void __lockdep_assert_rwsem_held_write(struct rw_semaphore *sem, const char *file,
				       int line);
#define lockdep_assert_held_write(sem) \
	__lockdep_assert_rwsem_held_write(sem, __FILE__, __LINE__)

#endif
