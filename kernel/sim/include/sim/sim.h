/*
 * Controls of the kernel stand-in, for tests. Plain C, usable from C and
 * C++; include it without any kernel header.
 *
 * Threads: each thread stands for one CPU. Interrupt state, preemption
 * count and the virtual clock are per thread; the log, the allocation
 * counters, the fault knobs, modules and sysfs are shared.
 */
#ifndef SIM_SIM_H
#define SIM_SIM_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Puts the shared state back to a fresh start: empties the log, cancels
 * every fault, zeroes the BUG and WARNING counters and the calling
 * thread's clock, and forgets the lock orders seen (re-arming the
 * lock-order report). Allocation counters and modules are left alone. */
void sim_reset(void);

/* ---- Kernel log ------------------------------------------------------ */

struct sim_log_entry {
	int level;		/* 0 (emerg) .. 7 (debug); 4 when none was given */
	const char *text;	/* the message, level prefix removed, newline kept */
	const char *dev;	/* device name of a device log line, else NULL */
	const char *line;	/* "<driver or class> <device>: <text>", or text */
	unsigned long long time_ns;	/* virtual clock of the thread that logged */
};

size_t sim_log_count(void);
/* Entry i (0 = oldest); valid until sim_log_clear() or sim_reset(). */
const struct sim_log_entry *sim_log_entry(size_t i);
/* Index of the first entry with this level (-1: any) and exactly this
 * text, or -1 when there is none. */
long sim_log_find(int level, const char *text);
/* Number of entries with this level (-1: any) and exactly this text. */
size_t sim_log_count_matching(int level, const char *text);
void sim_log_clear(void);
/* Also print every log line on standard error (on by default when the
 * environment variable VANTRE_KLOG is set). */
void sim_log_set_echo(int on);

/* ---- Memory ---------------------------------------------------------- */

/* kmalloc() family allocations not yet freed. */
long sim_slab_live(void);
/* Allocations made since program start. */
unsigned long long sim_slab_total(void);
/* Makes the nth allocation from now fail (1: the next one); 0 cancels. */
void sim_slab_fail_nth(unsigned long n);
/* Flags of the calling thread's last allocation. */
unsigned int sim_slab_last_gfp(void);

/* ---- Fault points ---------------------------------------------------- */

/* Makes the nth call (1: the next) that passes the named fault point fail
 * with err (a negative errno). Points: "class_create", "device_add",
 * "idr_alloc", and those other parts of the stand-in document. Setting a
 * point again replaces its earlier setting. */
void sim_fault_set(const char *point, unsigned long nth, int err);
void sim_fault_clear(void);
/* For the stand-in itself: 0, or the error the point is to fail with. */
int sim_fault_hit(const char *point);

/* ---- Virtual clock --------------------------------------------------- */

/* The calling thread's virtual time in nanoseconds. */
unsigned long long sim_clock_ns(void);
void sim_clock_advance_ns(unsigned long long ns);
/* Sets the calling thread's clock to 0. */
void sim_clock_reset(void);
/* Busy-waits (udelay/ndelay/mdelay steps) made by the calling thread. */
unsigned long long sim_delay_count(void);

/* ---- Interrupts, preemption, checks ---------------------------------- */

/* Local interrupts of the calling thread are off. */
int sim_irqs_disabled(void);
/* How often the calling thread switched local interrupts off. */
unsigned long sim_irq_disable_count(void);
int sim_preempt_count(void);
/* "BUG:" reports (sleeping in atomic context, lock misuse, the first
 * lock-order cycle, state left over at a return to user space) and WARN()
 * hits since the last sim_reset(). A return to user space is the end of
 * each sysfs open, read, write and close, rtnetlink request, comedi
 * attach or detach and module init or exit: no lock may be held then,
 * interrupts must be on, the preemption count 0 and no RCU read section
 * open (that state is cleared after the report). */
unsigned long sim_bug_count(void);
unsigned long sim_warn_count(void);

/* ---- Locks ------------------------------------------------------------ */

/* Calls fn(ctx, lock class name) in every thread that is about to take a
 * mutex with mutex_lock(), before it waits for the lock; NULL removes the
 * hook. A test holds a thread there to run something else in between. */
void sim_mutex_lock_hook(void (*fn)(void *ctx, const char *name), void *ctx);

/* ---- Modules --------------------------------------------------------- */

/* Runs the module's init function; returns its result (-ENOENT for an
 * unknown module or when a module whose exports it uses, as its build's
 * modpost recorded, is not loaded; -EEXIST when it is loaded already).
 * The comedi core and its PPI support are the modules "comedi" and
 * "comedi_ppidio". A module whose init
 * fails stays unloaded. While loaded (and during its init) the module has
 * the sysfs directory "module/<name>", with "parameters/<param>" files for
 * the parameters whose permission bits are not 0. */
int sim_module_load(const char *name);
/* Runs the module's exit function (-ENOENT when not loaded; as the
 * kernel's delete_module(), -EWOULDBLOCK while a loaded module uses its
 * exports or a reference is held, -EBUSY while its init or exit runs or
 * when it has an init and no exit). */
int sim_module_unload(const char *name);
int sim_module_loaded(const char *name);
/* Value number n (0 = first) of an information tag ("license",
 * "description", "alias", "author", "parm", "parmtype", ...; "name" gives
 * the module name), or NULL. */
const char *sim_modinfo(const char *module, const char *tag, unsigned int n);
/* Sets a parameter from its text form, as on the module's command line:
 * 0, -ENOENT (no such module or parameter) or -EINVAL (bad value). */
int sim_module_param_set(const char *module, const char *param, const char *value);
/* Puts every parameter of the module back to its value at program start. */
void sim_module_params_reset(const char *module);
/* Permission bits and type name of a parameter: -ENOENT / NULL if none. */
int sim_module_param_perm(const char *module, const char *param);
const char *sim_module_param_type(const char *module, const char *param);
/* 1 when symbol is exported (by the module, or by any when module is
 * NULL); *gpl_only tells whether the export is restricted to GPL modules. */
int sim_symbol_exported(const char *module, const char *symbol, int *gpl_only);

/* ---- sysfs ----------------------------------------------------------- */

/* Paths are relative to the sysfs root, e.g. "class/c2port/c2port0/name".
 * Reads and writes behave as read(2) and write(2) on the file at offset
 * off: they return the byte count or a negative errno (-ENOENT when the
 * file does not exist). */
ssize_t sim_sysfs_read(const char *path, void *buf, size_t count, long long off);
ssize_t sim_sysfs_write(const char *path, const void *buf, size_t count, long long off);
/* Calls the binary attribute's own read or write handler with the offset
 * and count given, without the clipping to the file's size that the file
 * layer does first. */
ssize_t sim_sysfs_bin_call_read(const char *path, void *buf, size_t count, long long off);
ssize_t sim_sysfs_bin_call_write(const char *path, const void *buf, size_t count,
				 long long off);
/* An open sysfs file, as open(2) gives one (flags O_RDONLY, O_WRONLY or
 * O_RDWR): the mode and handler checks are made once, here; NULL with *err
 * set when they fail. A text attribute is read as the kernel reads it:
 * show runs into the open file's own page at a read from offset 0 (or
 * from any offset other than where the last read ended), and the reads
 * that go on from there are served from that page; a byte-by-byte reader
 * calls show once. Binary files call their handler on each read or write.
 * Calls on a file that has since been removed fail with -ENODEV, but for
 * reads of a text attribute that its page still serves.
 * sim_sysfs_read() and sim_sysfs_write() open, call once and close. */
struct sim_sysfs_file;
struct sim_sysfs_file *sim_sysfs_open(const char *path, int flags, int *err);
/* At the file position, which they advance. */
ssize_t sim_sysfs_file_read(struct sim_sysfs_file *f, void *buf, size_t count);
ssize_t sim_sysfs_file_write(struct sim_sysfs_file *f, const void *buf, size_t count);
ssize_t sim_sysfs_file_pread(struct sim_sysfs_file *f, void *buf, size_t count,
			     long long off);
void sim_sysfs_close(struct sim_sysfs_file *f);

/* Mode bits of a file or directory, or -ENOENT. */
int sim_sysfs_mode(const char *path);
/* Size of a file (a binary attribute's size, a page for the others), or
 * -ENOENT. */
long long sim_sysfs_size(const char *path);
int sim_sysfs_exists(const char *path);
/* Whether the path is a directory (1), a file (0) or missing (-ENOENT). */
int sim_sysfs_is_dir(const char *path);
/* Names in a directory, in creation order, each followed by '\n';
 * free() the result. NULL when the directory does not exist. */
char *sim_sysfs_list(const char *dir);

/* ---- IDR ------------------------------------------------------------- */

/* How the calling thread made its last idr_alloc() call. */
struct sim_idr_call {
	unsigned int gfp;	/* flags passed */
	int irqs_disabled;	/* local interrupts were off */
	int preempt_count;	/* spinlocks held + preemption disabled */
	int preloaded;		/* inside idr_preload() .. idr_preload_end() */
	unsigned int preload_gfp;	/* flags of that idr_preload() */
};
struct sim_idr_call sim_idr_last_call(void);

#ifdef __cplusplus
}
#endif

#endif /* SIM_SIM_H */
