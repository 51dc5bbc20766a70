/*
 * State shared by the stand-in's own files; not for kernel code or tests.
 */
#ifndef SIM_INTERNAL_H
#define SIM_INTERNAL_H

#include <pthread.h>
#include <stdarg.h>
#include <linux/types.h>

/* A lock the thread holds, for the lock-order and user-return checks. */
struct sim_held_lock {
	const void *lock;
	int dep_class;
	bool read_section;	/* an RCU read section, reported as such */
};

#define SIM_HELD_LOCKS_MAX	48

/* What a thread knows as "its CPU". */
struct sim_cpu {
	bool irqs_off;
	unsigned long irq_disable_count;
	int preempt_count;
	int rcu_depth;		/* rcu_read_lock() sections entered */
	int rcu_bh_depth;	/* rcu_read_lock_bh() sections entered */
	u64 clock_ns;
	u64 delay_count;
	unsigned int last_gfp;
	/* idr_preload() state */
	int preload_depth;
	unsigned int preload_gfp;
	void *preload_node;
	/* locks held, innermost last */
	struct sim_held_lock held[SIM_HELD_LOCKS_MAX];
	int held_depth;
};

struct sim_cpu *sim_this_cpu(void);

/*
 * Lock-order checking (lockdep.c). *dep_class caches the class of key
 * (0: not looked up yet); name is the one a report shows. A trylock is
 * recorded as held but adds no order, as it cannot wait.
 */
#define SIM_LOCK_TRY		1
#define SIM_LOCK_READ_SECTION	2
/* A subclass (mutex_lock_nested()): a class of its own beside the key's. */
#define SIM_LOCK_SUBCLASS(n)	((n) << 8)
void sim_lock_acquire(const void *lock, const void *key, int *dep_class,
		      const char *name, unsigned int flags);
void sim_lock_release(const void *lock);
/* Forgets every recorded order and re-arms the report (sim_reset()). */
void sim_lockdep_reset(void);

/*
 * Control goes back to user space after where ("sysfs read", "module
 * init", ...): reports a lock still held, interrupts off, a preemption
 * count or an open RCU read section, then clears that state so one fault
 * is reported once.
 */
void sim_user_return(const char *where);

/* A trace (trace.c); define one with SIM_TRACE_INIT. */
struct sim_trace {
	pthread_mutex_t lock;
	char *text;
	size_t len, size;
};
#define SIM_TRACE_INIT	{ .lock = PTHREAD_MUTEX_INITIALIZER }
/* Appends one word, formatted. */
__attribute__((format(printf, 2, 3))) void sim_trace_add(struct sim_trace *t,
							  const char *fmt, ...);
void sim_trace_clear(struct sim_trace *t);
/* Valid until the next change. */
const char *sim_trace_text(struct sim_trace *t);

/* Lock hand-over of the virtual clock. */
void sim_clock_sync(u64 release_ns);

/* Adds a log line; level -1 takes the level from a KERN_* prefix. */
void sim_log_add(int level, const char *dev, const char *prefix, const char *fmt, va_list ap);
/* Logs a "BUG: ..." line at error level and counts it. */
void sim_report_bug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

void sim_counters_reset(void);
/* Re-arms the rate-limited might_sleep() report. */
void sim_might_sleep_reset(void);
/* Re-arms the once-only refcount_t warnings. */
void sim_refcount_reset(void);
/* Whether p is a kmalloc() block freed already (and still quarantined). */
bool sim_slab_freed(const void *p);
/* Whether the calling thread holds a lock that lies in [start, start + size). */
const void *sim_held_lock_in(const void *start, size_t size);
/* Forgets the held locks in [start, start + size): their memory is gone. */
void sim_held_locks_drop(const void *start, size_t size);
/* Whether the calling thread holds lock. */
bool sim_lock_held(const void *lock);
/* The class name of a lock the thread holds (valid until sim_reset()). */
const char *sim_held_lock_name(const void *lock);
void sim_faults_reset(void);

/* Allocations that are not the kernel code's: aborts when memory is out. */
void *sim_xmalloc(size_t size);
void *sim_xcalloc(size_t n, size_t size);
char *sim_xstrdup(const char *s);
__attribute__((format(printf, 1, 0))) char *sim_xvasprintf(const char *fmt, va_list ap);
__attribute__((format(printf, 1, 2))) char *sim_xasprintf(const char *fmt, ...);

/* The sysfs tree (sysfs.c). Nodes are directories, attribute files,
 * binary attribute files or links. */
struct kernfs_node;
struct kobject;
struct attribute;
struct bin_attribute;

/* The directory at a fixed path, made (with its parents) when missing. */
struct kernfs_node *sim_sysfs_dir(const char *path);
/* A new directory for kobj, or ERR_PTR(-EEXIST). */
struct kernfs_node *sim_sysfs_mkdir(struct kernfs_node *parent, const char *name,
				    struct kobject *kobj);
/* The directory's child of that name, or NULL. */
struct kernfs_node *sim_sysfs_child(struct kernfs_node *dir, const char *name);
int sim_sysfs_add_attr(struct kernfs_node *dir, const struct attribute *attr, umode_t mode);
int sim_sysfs_add_bin(struct kernfs_node *dir, const struct bin_attribute *battr,
		      umode_t mode, loff_t size);
int sim_sysfs_add_link(struct kernfs_node *dir, const char *name, struct kernfs_node *target);
/* Removes a node and everything below it, after the handlers running in
 * its files have returned. */
void sim_sysfs_remove(struct kernfs_node *node);
void sim_sysfs_remove_child(struct kernfs_node *dir, const char *name);
/* The node's path below the sysfs root; free() it. */
char *sim_sysfs_path(const struct kernfs_node *node);

#endif
