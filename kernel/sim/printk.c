/*
 * The kernel log: printk(), the device log functions, BUG() and WARN().
 * Lines are kept in memory for tests to read back.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/bug.h>
#include <linux/device.h>
#include <linux/printk.h>
#include <sim/sim.h>

#include "sim_internal.h"

/* Formats kernel messages and keeps them in a growing array that tests search and read. Plain,
   device, bug and warning messages all reach sim_log_add(), which settles the level, strips
   prefixes and then appends an entry or extends the last one. log_lock guards the array and the
   echo setting, while the bug and warning totals are atomics. Entries are handed out as pointers
   that last until sim_log_clear(). */
static pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;
static struct sim_log_entry **log_entries;
static size_t log_count, log_capacity;
static int log_echo = -1;	/* -1: not decided yet */
static unsigned long bug_count, warn_count;

static const char *level_name(int level)
{
	static const char *const names[] = {
		"emerg", "alert", "crit", "err", "warn", "notice", "info", "debug",
	};

	return level >= 0 && level < 8 ? names[level] : "?";
}

/* The entry owns its strings, so the casts only drop const. dev may be NULL, which free() accepts. */
static void free_entry(struct sim_log_entry *e)
{
	free((char *)e->text);
	free((char *)e->dev);
	free((char *)e->line);
	free(e);
}

static void echo_line(const struct sim_log_entry *e)
{
	/* Looked up once, at the first line; the variable only has to exist, whatever its value.
	   Callers hold log_lock. */
	if (log_echo < 0)
		log_echo = getenv("VANTRE_KLOG") != NULL;
	if (log_echo)
		fprintf(stderr, "[%12.6f] <%s> %s%s", e->time_ns / 1e9, level_name(e->level),
			e->line, (*e->line && e->line[strlen(e->line) - 1] == '\n') ? "" : "\n");
}

void sim_log_add(int level, const char *dev, const char *prefix, const char *fmt, va_list ap)
{
	char *text = sim_xvasprintf(fmt, ap);
	const char *body = text;
	bool cont = false;
	struct sim_log_entry *e;

	/* A KERN_* prefix from the format wins over the caller's level only
	 * when the caller gave none, as in the kernel. */
	while (body[0] == KERN_SOH_ASCII && body[1]) {
		char c = body[1];

		if (c >= '0' && c <= '7') {
			if (level < 0)
				level = c - '0';
		} else if (c == 'c') {
			cont = true;
		} else if (c != 'd') {
			break;
		}
		body += 2;
	}

	pthread_mutex_lock(&log_lock);
	/* With a device or an empty log there is no line to extend, so the text becomes an entry of
	   its own. */
	if (cont && !dev && log_count) {
		/* Continuation: extend the last line. */
		struct sim_log_entry *last = log_entries[log_count - 1];
		/* Both new strings are built from the old ones, so those are freed only afterwards. */
		char *t = sim_xasprintf("%s%s", last->text, body);
		char *l = sim_xasprintf("%s%s", last->line, body);

		free((char *)last->text);
		free((char *)last->line);
		last->text = t;
		last->line = l;
		pthread_mutex_unlock(&log_lock);
		free(text);
		return;
	}
	if (level < 0)
		level = MESSAGE_LOGLEVEL_DEFAULT;

	e = sim_xcalloc(1, sizeof(*e));
	e->level = level;
	/* body points into text, so it must be copied before text is freed below. */
	e->text = sim_xstrdup(body);
	e->dev = dev ? sim_xstrdup(dev) : NULL;
	e->line = prefix ? sim_xasprintf("%s: %s", prefix, body) : sim_xstrdup(body);
	e->time_ns = sim_clock_ns();
	free(text);

	/* Capacity goes 64, 128, 256 and so on. Only the array of pointers can move, so entries
	   already handed out stay where they are. */
	if (log_count == log_capacity) {
		log_capacity = log_capacity ? 2 * log_capacity : 64;
		log_entries = realloc(log_entries, log_capacity * sizeof(*log_entries));
		if (!log_entries)
			abort();
	}
	log_entries[log_count++] = e;
	echo_line(e);
	pthread_mutex_unlock(&log_lock);
}

static void log_addf(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void log_addf(int level, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	sim_log_add(level, NULL, NULL, fmt, ap);
	va_end(ap);
}

int vprintk(const char *fmt, va_list args)
{
	va_list copy;
	int len;

	/* Measuring uses up an argument list, so it works on a copy and leaves args for the real
	   formatting. The length includes the bytes of a KERN_* prefix. */
	va_copy(copy, args);
	len = vsnprintf(NULL, 0, fmt, copy);
	va_end(copy);
	sim_log_add(-1, NULL, NULL, fmt, args);
	return len;
}

int _printk(const char *fmt, ...)
{
	va_list ap;
	int len;

	va_start(ap, fmt);
	len = vprintk(fmt, ap);
	va_end(ap);
	return len;
}

/* Device log lines. */

const char *dev_driver_string(const struct device *dev)
{
	/* The driver's name comes first, then the class's, and an empty string when neither is set. */
	if (dev->driver && dev->driver->name)
		return dev->driver->name;
	if (dev->class && dev->class->name)
		return dev->class->name;
	return "";
}

static void dev_vlog(int level, const struct device *dev, const char *fmt, va_list ap)
{
	char *prefix;

	if (!dev) {
		sim_log_add(level, NULL, "(NULL device *)", fmt, ap);
		return;
	}
	prefix = sim_xasprintf("%s %s", dev_driver_string(dev), dev_name(dev));
	sim_log_add(level, dev_name(dev), prefix, fmt, ap);
	free(prefix);
}

void _dev_printk(const char *level, const struct device *dev, const char *fmt, ...)
{
	/* Stays -1 when level holds no digit, which leaves the choice to a prefix in fmt or to the
	   default. */
	int lvl = -1;
	va_list ap;

	if (level[0] == KERN_SOH_ASCII && level[1] >= '0' && level[1] <= '7')
		lvl = level[1] - '0';
	va_start(ap, fmt);
	dev_vlog(lvl, dev, fmt, ap);
	va_end(ap);
}

/* The level is fixed per function: a KERN_* digit in fmt is stripped but does not change it. */
#define DEFINE_DEV_LOG(func, lvl)					\
void func(const struct device *dev, const char *fmt, ...)		\
{									\
	va_list ap;							\
									\
	va_start(ap, fmt);						\
	dev_vlog(lvl, dev, fmt, ap);					\
	va_end(ap);							\
}

DEFINE_DEV_LOG(_dev_emerg, LOGLEVEL_EMERG)
DEFINE_DEV_LOG(_dev_alert, LOGLEVEL_ALERT)
DEFINE_DEV_LOG(_dev_crit, LOGLEVEL_CRIT)
DEFINE_DEV_LOG(_dev_err, LOGLEVEL_ERR)
DEFINE_DEV_LOG(_dev_warn, LOGLEVEL_WARNING)
DEFINE_DEV_LOG(_dev_notice, LOGLEVEL_NOTICE)
DEFINE_DEV_LOG(_dev_info, LOGLEVEL_INFO)

/* BUG, WARN and the stand-in's own checks. */

void sim_report_bug(const char *fmt, ...)
{
	va_list ap;

	/* Counts and logs, then returns, so the caller must carry on sensibly; __sim_bug() ends the
	   process instead. */
	__atomic_add_fetch(&bug_count, 1, __ATOMIC_SEQ_CST);
	va_start(ap, fmt);
	sim_log_add(LOGLEVEL_ERR, NULL, NULL, fmt, ap);
	va_end(ap);
}

void __sim_bug(const char *file, int line)
{
	log_addf(LOGLEVEL_EMERG, "kernel BUG at %s:%d!\n", file, line);
	/* The log in memory is lost with abort(), so the message also goes to stderr. */
	fprintf(stderr, "kernel BUG at %s:%d!\n", file, line);
	abort();
}

void __sim_warn(const char *file, int line, const char *fmt, ...)
{
	__atomic_add_fetch(&warn_count, 1, __ATOMIC_SEQ_CST);
	/* The place is an entry of its own, and the message, if there is one, follows as a second
	   entry. */
	log_addf(LOGLEVEL_WARNING, "WARNING: at %s:%d\n", file, line);
	if (fmt) {
		va_list ap;

		va_start(ap, fmt);
		sim_log_add(LOGLEVEL_WARNING, NULL, NULL, fmt, ap);
		va_end(ap);
	}
}

/* Test side. */

size_t sim_log_count(void)
{
	size_t n;

	pthread_mutex_lock(&log_lock);
	n = log_count;
	pthread_mutex_unlock(&log_lock);
	return n;
}

/* Gives NULL past the end. The entry is read after the lock is dropped, so no clearing or
   continuation may run meanwhile: both free its strings. */
const struct sim_log_entry *sim_log_entry(size_t i)
{
	const struct sim_log_entry *e = NULL;

	pthread_mutex_lock(&log_lock);
	if (i < log_count)
		e = log_entries[i];
	pthread_mutex_unlock(&log_lock);
	return e;
}

/* Returns the index of the first match or -1; a negative level matches any. The whole text must be
   equal, without the device prefix but with the newline: "link up" does not find "link up\n". */
long sim_log_find(int level, const char *text)
{
	long found = -1;
	size_t i;

	pthread_mutex_lock(&log_lock);
	for (i = 0; i < log_count; i++) {
		if ((level < 0 || log_entries[i]->level == level) &&
		    strcmp(log_entries[i]->text, text) == 0) {
			found = (long)i;
			break;
		}
	}
	pthread_mutex_unlock(&log_lock);
	return found;
}

size_t sim_log_count_matching(int level, const char *text)
{
	size_t n = 0, i;

	pthread_mutex_lock(&log_lock);
	for (i = 0; i < log_count; i++)
		if ((level < 0 || log_entries[i]->level == level) &&
		    strcmp(log_entries[i]->text, text) == 0)
			n++;
	pthread_mutex_unlock(&log_lock);
	return n;
}

void sim_log_clear(void)
{
	size_t i;

	pthread_mutex_lock(&log_lock);
	for (i = 0; i < log_count; i++)
		free_entry(log_entries[i]);
	/* The array keeps its capacity for the lines to come. */
	log_count = 0;
	pthread_mutex_unlock(&log_lock);
}

void sim_log_set_echo(int on)
{
	pthread_mutex_lock(&log_lock);
	log_echo = !!on;
	pthread_mutex_unlock(&log_lock);
}

unsigned long sim_bug_count(void)
{
	return __atomic_load_n(&bug_count, __ATOMIC_SEQ_CST);
}

unsigned long sim_warn_count(void)
{
	return __atomic_load_n(&warn_count, __ATOMIC_SEQ_CST);
}

/* Only the totals are reset; the logged lines remain until sim_log_clear(). */
void sim_counters_reset(void)
{
	__atomic_store_n(&bug_count, 0, __ATOMIC_SEQ_CST);
	__atomic_store_n(&warn_count, 0, __ATOMIC_SEQ_CST);
}
