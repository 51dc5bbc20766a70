/*
 * Lock-order checking and the checks made when control goes back to user
 * space, as a kernel built with lock and RCU debugging makes them.
 *
 * Every mutex, spinlock and read-write semaphore has a class (its init
 * call site, or the lock itself when it is defined statically), and so
 * has each kind of RCU read section. Taking a lock of class B while one of
 * class A is held records "A before B". An RCU reader waits for no one, so
 * entering a read section records no order, only the locks taken inside
 * it (a reader may not sleep, so those are spinlocks). The first time an order closes a
 * cycle, or a lock is taken while another of its class is held (the
 * shortest cycle: two such locks taken in either order), a BUG line is
 * logged naming the classes; as with lockdep, the
 * check then switches itself off, as the orders seen after a fault prove
 * nothing, until sim_reset().
 */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/kernel.h>
#include <sim/sim.h>

#include "sim_internal.h"

#define MAX_CLASSES	1024
#define WORDS		(MAX_CLASSES / 64)

struct lock_class {
	const void *key;
	const char *name;
};

static pthread_mutex_t graph_lock = PTHREAD_MUTEX_INITIALIZER;
static struct lock_class classes[MAX_CLASSES];	/* [0] unused */
static int nclasses = 1;
/* before[a] has bit b when b was taken while a was held. */
static uint64_t before[MAX_CLASSES][WORDS];
static bool reported;

static bool edge(int a, int b)
{
	return __atomic_load_n(&before[a][b / 64], __ATOMIC_RELAXED) & (1ULL << (b % 64));
}

/* Graph lock held. */
static int class_of(const void *key, const char *name)
{
	int i;

	for (i = 1; i < nclasses; i++)
		if (classes[i].key == key)
			return i;
	if (nclasses == MAX_CLASSES) {
		if (!reported)
			sim_report_bug("BUG: MAX_LOCKDEP_KEYS too low!");
		reported = true;
		return 0;
	}
	classes[nclasses].key = key;
	/* A copy: a caller may name the class from a buffer of its own. */
	classes[nclasses].name = sim_xstrdup(name ? name : "(unnamed)");
	return nclasses++;
}

/* Whether to can be reached from from along recorded orders; graph lock
 * held. came_from[b] is the class the search reached b from. */
static int came_from[MAX_CLASSES];

static bool reaches(int from, int to)
{
	static uint64_t seen[WORDS];
	static int stack[MAX_CLASSES];
	int depth = 0, a, w;

	memset(seen, 0, sizeof(seen));
	stack[depth++] = from;
	seen[from / 64] |= 1ULL << (from % 64);
	came_from[from] = 0;
	while (depth) {
		a = stack[--depth];
		if (a == to)
			return true;
		for (w = 0; w < WORDS; w++) {
			uint64_t next = before[a][w] & ~seen[w];

			while (next) {
				int b = w * 64 + __builtin_ctzll(next);

				next &= next - 1;
				seen[w] |= 1ULL << (b % 64);
				came_from[b] = a;
				stack[depth++] = b;
			}
		}
	}
	return false;
}

/*
 * Logs the cycle that taking taken while holding held closes, from taken
 * along the recorded orders to held and back: "a -> b -> c -> a". Graph
 * lock held, just after reaches(taken, held).
 */
static void log_chain(int taken, int held)
{
	static int path[MAX_CLASSES];
	size_t len = 0, size = 0;
	char *text;
	int n = 0, c, i;

	for (c = held; c; c = came_from[c]) {
		path[n++] = c;
		if (c == taken)
			break;
	}
	for (i = 0; i < n; i++)
		size += strlen(classes[path[i]].name) + 4;
	size += strlen(classes[taken].name) + 1;
	text = sim_xmalloc(size);
	for (i = n - 1; i >= 0; i--)
		len += sprintf(text + len, "%s -> ", classes[path[i]].name);
	sprintf(text + len, "%s", classes[taken].name);
	printk(KERN_ERR "the existing dependency chain and this lock make a cycle: %s\n", text);
	free(text);
}

static void add_order(int held, int taken)
{
	pthread_mutex_lock(&graph_lock);
	if (!reported && !edge(held, taken)) {
		if (reaches(taken, held)) {
			reported = true;
			sim_report_bug("BUG: possible circular locking dependency detected: "
				       "%s taken while holding %s, against an order "
				       "that takes %s first",
				       classes[taken].name, classes[held].name,
				       classes[taken].name);
			log_chain(taken, held);
		} else {
			__atomic_or_fetch(&before[held][taken / 64], 1ULL << (taken % 64),
					  __ATOMIC_RELAXED);
		}
	}
	pthread_mutex_unlock(&graph_lock);
}

static void same_class(int cls)
{
	pthread_mutex_lock(&graph_lock);
	if (!reported) {
		reported = true;
		sim_report_bug("BUG: possible recursive locking detected: %s taken while "
			       "holding another lock of its class",
			       classes[cls].name);
	}
	pthread_mutex_unlock(&graph_lock);
}

void sim_lock_acquire(const void *lock, const void *key, int *dep_class,
		      const char *name, unsigned int flags)
{
	struct sim_cpu *cpu = sim_this_cpu();
	unsigned int subclass = flags >> 8;
	int cls = subclass ? 0 : __atomic_load_n(dep_class, __ATOMIC_ACQUIRE);
	int i;

	if (!cls) {
		pthread_mutex_lock(&graph_lock);
		cls = class_of((const char *)(key ? key : lock) + subclass, name);
		pthread_mutex_unlock(&graph_lock);
		if (!subclass)
			__atomic_store_n(dep_class, cls, __ATOMIC_RELEASE);
	}
	/*
	 * Neither a trylock nor an RCU reader waits for anyone: no order.
	 * As lockdep does, the order is recorded from the innermost lock
	 * held (and the read sections entered since): the outer ones come
	 * before it already, so a cycle is still found through them, and a
	 * report's chain shows each step.
	 */
	if (cls && !(flags & (SIM_LOCK_TRY | SIM_LOCK_READ_SECTION))) {
		bool ordered = false;

		for (i = cpu->held_depth - 1; i >= 0; i--) {
			if (cpu->held[i].dep_class == cls && !cpu->held[i].read_section)
				same_class(cls);
			else if (!ordered && cpu->held[i].dep_class &&
				 cpu->held[i].dep_class != cls &&
				 !edge(cpu->held[i].dep_class, cls))
				add_order(cpu->held[i].dep_class, cls);
			if (cpu->held[i].dep_class && !cpu->held[i].read_section)
				ordered = true;
		}
	}
	if (cpu->held_depth == SIM_HELD_LOCKS_MAX) {
		sim_report_bug("BUG: MAX_LOCK_DEPTH too low!");
		return;
	}
	cpu->held[cpu->held_depth].lock = lock;
	cpu->held[cpu->held_depth].dep_class = cls;
	cpu->held[cpu->held_depth].read_section = flags & SIM_LOCK_READ_SECTION;
	cpu->held_depth++;
}

void sim_lock_release(const void *lock)
{
	struct sim_cpu *cpu = sim_this_cpu();
	int i;

	for (i = cpu->held_depth - 1; i >= 0; i--) {
		if (cpu->held[i].lock != lock)
			continue;
		memmove(&cpu->held[i], &cpu->held[i + 1],
			(cpu->held_depth - i - 1) * sizeof(cpu->held[0]));
		cpu->held_depth--;
		return;
	}
}

static bool in_range(const void *p, const void *start, size_t size)
{
	return (const char *)p >= (const char *)start &&
	       (const char *)p < (const char *)start + size;
}

const void *sim_held_lock_in(const void *start, size_t size)
{
	struct sim_cpu *cpu = sim_this_cpu();
	int i;

	for (i = 0; i < cpu->held_depth; i++)
		if (!cpu->held[i].read_section && in_range(cpu->held[i].lock, start, size))
			return cpu->held[i].lock;
	return NULL;
}

void sim_held_locks_drop(const void *start, size_t size)
{
	const void *lock;

	while ((lock = sim_held_lock_in(start, size)))
		sim_lock_release(lock);
}

bool sim_lock_held(const void *lock)
{
	struct sim_cpu *cpu = sim_this_cpu();
	int i;

	for (i = 0; i < cpu->held_depth; i++)
		if (cpu->held[i].lock == lock)
			return true;
	return false;
}

static const char *held_name(const struct sim_held_lock *h);

const char *sim_held_lock_name(const void *lock)
{
	struct sim_cpu *cpu = sim_this_cpu();
	int i;

	for (i = 0; i < cpu->held_depth; i++)
		if (cpu->held[i].lock == lock)
			return held_name(&cpu->held[i]);
	return "(unknown)";
}

void sim_lockdep_reset(void)
{
	pthread_mutex_lock(&graph_lock);
	memset(before, 0, sizeof(before));
	reported = false;
	pthread_mutex_unlock(&graph_lock);
}

static const char *held_name(const struct sim_held_lock *h)
{
	const char *name;

	pthread_mutex_lock(&graph_lock);
	name = h->dep_class ? classes[h->dep_class].name : "(unknown)";
	pthread_mutex_unlock(&graph_lock);
	return name;
}

void sim_user_return(const char *where)
{
	struct sim_cpu *cpu = sim_this_cpu();
	const struct sim_held_lock *lock = NULL;
	int i, locks = 0;

	for (i = 0; i < cpu->held_depth; i++) {
		if (cpu->held[i].read_section)
			continue;
		lock = &cpu->held[i];
		locks++;
	}
	if (locks)
		sim_report_bug("BUG: lock held when returning to user space after %s: "
			       "%s (%d held)", where, held_name(lock), locks);
	if (cpu->irqs_off)
		sim_report_bug("BUG: returning to user space after %s with interrupts "
			       "disabled", where);
	if (cpu->preempt_count)
		sim_report_bug("BUG: returning to user space after %s with "
			       "preempt_count %08x", where, cpu->preempt_count);
	if (cpu->rcu_depth || cpu->rcu_bh_depth)
		sim_report_bug("BUG: returning to user space after %s inside an RCU "
			       "read-side critical section (depth %d)",
			       where, cpu->rcu_depth + cpu->rcu_bh_depth);
	cpu->held_depth = 0;
	cpu->irqs_off = false;
	cpu->preempt_count = 0;
	cpu->rcu_depth = 0;
	cpu->rcu_bh_depth = 0;
}
