/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Read-write semaphores. Writers and readers are recorded per thread, so
 * lockdep_assert_held_write() and rwsem_is_locked() answer truthfully.
 */
#ifndef _LINUX_RWSEM_H
#define _LINUX_RWSEM_H

#include <linux/compiler.h>
#include <linux/mutex.h>
#include <linux/types.h>

/* Room for the C library's read-write lock; all zero is unlocked. */
struct sim_pthread_rwlock {
	union {
		char size[56];
		long align;
	};
};

struct rw_semaphore {
	struct sim_pthread_rwlock lock;
	unsigned long writer;	/* the writer's thread */
	int write_held;		/* writer is valid */
	int readers;
	const char *name;
	const struct lock_class_key *key;	/* NULL: the semaphore is its class */
	int dep_class;		/* lock-order class, 0 until first taken */
};

#define __RWSEM_INITIALIZER(lockname) \
	{ .name = #lockname }
#define DECLARE_RWSEM(lockname) \
	struct rw_semaphore lockname = __RWSEM_INITIALIZER(lockname)

void __init_rwsem(struct rw_semaphore *sem, const char *name,
		  struct lock_class_key *key);
#define init_rwsem(sem)							\
do {									\
	static struct lock_class_key __key;				\
	__init_rwsem((sem), #sem, &__key);				\
} while (0)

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
