/*
 * Counted kernel allocations with a fault knob, the stand-in's fault
 * points, and the plain allocations the stand-in makes for itself.
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <sim/sim.h>

#include "sim_internal.h"

/* Each kmalloc() block starts with this header. */
struct slab_header {
	/* SLAB_LIVE from kmalloc() until kfree(); header_of() aborts on any other value. */
	u64 magic;
	/* The size the caller asked for, without the header; ksize(), krealloc() and kfree_sensitive()
	   rely on it. */
	size_t size;
};

#define SLAB_LIVE	0x6b6d616c6c6f6321ULL
#define SLAB_FREED	0x6672656564626c6bULL
/* Rounded up to a multiple of 16 so that the caller's block keeps malloc()'s alignment: 16 bytes
   of fields give (16 + 15) & ~15 = 16, and 20 would give 32. */
#define SLAB_HEADER	((sizeof(struct slab_header) + 15) & ~(size_t)15)

static long live_count;
static unsigned long long total_count;
static unsigned long fail_countdown;	/* 0: no fault armed */

/* Takes one step of the countdown by compare-and-swap, so concurrent allocations each use up a
   different number. Armed with 3, the calls see 3, 2 and 1; the third returns true and leaves 0,
   which disarms the fault. A failed exchange reloads n, and the loop tries again. */
static bool slab_should_fail(void)
{
	unsigned long n = __atomic_load_n(&fail_countdown, __ATOMIC_SEQ_CST);

	while (n) {
		if (__atomic_compare_exchange_n(&fail_countdown, &n, n - 1, false,
						__ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
			return n == 1;
	}
	return false;
}

void *kmalloc(size_t size, gfp_t flags)
{
	struct slab_header *h;

	/* Recorded before anything can fail, so the flags of a refused allocation are visible too. */
	sim_this_cpu()->last_gfp = flags;
	if (flags & __GFP_DIRECT_RECLAIM)
		might_sleep();
	if (slab_should_fail())
		return NULL;
	h = malloc(SLAB_HEADER + size);
	if (!h)
		return NULL;
	h->magic = SLAB_LIVE;
	h->size = size;
	if (flags & __GFP_ZERO)
		memset((char *)h + SLAB_HEADER, 0, size);
	else
		memset((char *)h + SLAB_HEADER, 0x6b, size);	/* catches use of unset memory */
	__atomic_add_fetch(&live_count, 1, __ATOMIC_SEQ_CST);
	__atomic_add_fetch(&total_count, 1, __ATOMIC_SEQ_CST);
	return (char *)h + SLAB_HEADER;
}

/* Steps back from the caller's pointer to the header in front of it. It reads that memory at once,
   so null must be filtered out beforehand. */
static struct slab_header *header_of(const void *objp)
{
	struct slab_header *h = (struct slab_header *)((char *)objp - SLAB_HEADER);

	if (h->magic != SLAB_LIVE) {
		fprintf(stderr, "kfree: %p is %s\n", objp,
			h->magic == SLAB_FREED ? "freed already" : "not from kmalloc");
		abort();
	}
	return h;
}

void kfree(const void *objp)
{
	struct slab_header *h;

	/* Null and error pointers are accepted and ignored, so cleanup paths need not test for them. */
	if (!objp || IS_ERR(objp))
		return;
	h = header_of(objp);
	h->magic = SLAB_FREED;
	__atomic_sub_fetch(&live_count, 1, __ATOMIC_SEQ_CST);
	free(h);
}

void kfree_sensitive(const void *objp)
{
	if (objp && !IS_ERR(objp))
		memset((void *)objp, 0, header_of(objp)->size);
	kfree(objp);
}

size_t ksize(const void *objp)
{
	return objp ? header_of(objp)->size : 0;
}

void *krealloc(const void *p, size_t new_size, gfp_t flags)
{
	void *n;

	/* Here NULL means that the block was freed, not that memory ran out. */
	if (!new_size) {
		kfree(p);
		return NULL;
	}
	/* The zero flag is held back because only the grown tail needs clearing: from 10 to 16 bytes,
	   the copy fills 0 to 9 and the memset clears 10 to 15. If this allocation fails, p is
	   untouched and still the caller's. */
	n = kmalloc(new_size, flags & ~__GFP_ZERO);
	if (!n)
		return NULL;
	if (p) {
		size_t old = header_of(p)->size;

		memcpy(n, p, old < new_size ? old : new_size);
		if (new_size > old && (flags & __GFP_ZERO))
			memset((char *)n + old, 0, new_size - old);
		kfree(p);
	} else if (flags & __GFP_ZERO) {
		memset(n, 0, new_size);
	}
	return n;
}

char *kstrdup(const char *s, gfp_t gfp)
{
	size_t len;
	char *buf;

	if (!s)
		return NULL;
	len = strlen(s) + 1;
	buf = kmalloc(len, gfp);
	if (buf)
		memcpy(buf, s, len);
	return buf;
}

char *kstrndup(const char *s, size_t max, gfp_t gfp)
{
	size_t len;
	char *buf;

	if (!s)
		return NULL;
	/* Looks at no more than max bytes, so s may lack a terminator within them. "abcdef" with max 3
	   gives len 3 and a block of 4 bytes. */
	len = strnlen(s, max);
	buf = kmalloc(len + 1, gfp);
	if (buf) {
		memcpy(buf, s, len);
		buf[len] = '\0';
	}
	return buf;
}

const char *kstrdup_const(const char *s, gfp_t gfp)
{
	/* Makes a real copy every time, which is why kfree_const() can hand its argument straight to
	   kfree(). */
	return kstrdup(s, gfp);
}

void kfree_const(const void *x)
{
	kfree(x);
}

void *kmemdup(const void *src, size_t len, gfp_t gfp)
{
	void *p = kmalloc(len, gfp);

	if (p)
		memcpy(p, src, len);
	return p;
}

long sim_slab_live(void)
{
	return __atomic_load_n(&live_count, __ATOMIC_SEQ_CST);
}

unsigned long long sim_slab_total(void)
{
	/* Only allocation moves this counter here, and kfree() leaves it alone, so it shows activity
	   where the live count shows what is still held. */
	return __atomic_load_n(&total_count, __ATOMIC_SEQ_CST);
}

/* 1 fails the very next kmalloc(), 0 disarms. The helpers built on kmalloc(), such as kstrdup()
   and krealloc(), use up steps as well. */
void sim_slab_fail_nth(unsigned long n)
{
	__atomic_store_n(&fail_countdown, n, __ATOMIC_SEQ_CST);
}

unsigned int sim_slab_last_gfp(void)
{
	return sim_this_cpu()->last_gfp;
}

/* Fault points. */

#define MAX_FAULTS 16

static pthread_mutex_t fault_lock = PTHREAD_MUTEX_INITIALIZER;
/* A slot is free when its countdown is 0, whatever its name still says; fault_lock guards the
   whole table. */
static struct {
	char point[48];
	unsigned long countdown;
	int err;
} faults[MAX_FAULTS];

void sim_fault_set(const char *point, unsigned long nth, int err)
{
	int i, free_slot = -1;

	pthread_mutex_lock(&fault_lock);
	/* The scan goes on past a free slot because the same point may be armed further along;
	   re-arming must reuse that entry rather than add a second one. */
	for (i = 0; i < MAX_FAULTS; i++) {
		if (faults[i].countdown && strcmp(faults[i].point, point) == 0)
			break;
		if (!faults[i].countdown && free_slot < 0)
			free_slot = i;
	}
	if (i == MAX_FAULTS)
		i = free_slot;
	if (i >= 0) {
		strscpy(faults[i].point, point, sizeof(faults[i].point));
		faults[i].countdown = nth;
		faults[i].err = err;
	} else {
		fprintf(stderr, "sim_fault_set: too many fault points armed\n");
		abort();
	}
	pthread_mutex_unlock(&fault_lock);
}

void sim_fault_clear(void)
{
	pthread_mutex_lock(&fault_lock);
	memset(faults, 0, sizeof(faults));
	pthread_mutex_unlock(&fault_lock);
}

int sim_fault_hit(const char *point)
{
	int i, err = 0;

	pthread_mutex_lock(&fault_lock);
	for (i = 0; i < MAX_FAULTS; i++) {
		if (faults[i].countdown && strcmp(faults[i].point, point) == 0) {
			/* With a countdown of 2, the first hit returns 0 and the second returns err. Reaching
			   0 also frees the slot, so a fault fires once per arming. */
			if (--faults[i].countdown == 0)
				err = faults[i].err;
			break;
		}
	}
	pthread_mutex_unlock(&fault_lock);
	return err;
}

void sim_faults_reset(void)
{
	sim_fault_clear();
	sim_slab_fail_nth(0);
}

void sim_reset(void)
{
	sim_log_clear();
	sim_faults_reset();
	sim_counters_reset();
	sim_lockdep_reset();
	sim_clock_reset();
}

/* The stand-in's own bookkeeping: not counted, never failing. */

void *sim_xmalloc(size_t size)
{
	/* malloc(0) may return NULL, so at least one byte is requested and NULL can only mean failure. */
	void *p = malloc(size ? size : 1);

	if (!p)
		abort();
	return p;
}

void *sim_xcalloc(size_t n, size_t size)
{
	void *p = calloc(n ? n : 1, size ? size : 1);

	if (!p)
		abort();
	return p;
}

char *sim_xstrdup(const char *s)
{
	char *p = strdup(s);

	if (!p)
		abort();
	return p;
}

char *sim_xvasprintf(const char *fmt, va_list ap)
{
	char *p;

	/* The result is a plain C library block with no slab header: release it with free(), not
	   kfree(). */
	if (vasprintf(&p, fmt, ap) < 0)
		abort();
	return p;
}

char *sim_xasprintf(const char *fmt, ...)
{
	va_list ap;
	char *p;

	va_start(ap, fmt);
	p = sim_xvasprintf(fmt, ap);
	va_end(ap);
	return p;
}
