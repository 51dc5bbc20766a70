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

#if defined(__SANITIZE_ADDRESS__)
/* Hands out blocks with a hidden header in front, which holds a state mark and the size, and uses
   it to catch bad frees. kmalloc() consults the fault countdown, then marks and fills the block;
   kfree() checks the mark, poisons the contents and passes the block to a quarantine that delays
   the real free(). The other allocation helpers build on these two. Named fault points have their
   own table and lock, and sim_reset() disarms both kinds of fault along with the rest of the
   simulated state. */
#define SLAB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SLAB_ASAN 1
#endif
#endif
#ifdef SLAB_ASAN
#include <sanitizer/asan_interface.h>
/* Quarantined memory stays off limits to the sanitizer as well. */
#define slab_poison(p, n)	ASAN_POISON_MEMORY_REGION(p, n)
#define slab_unpoison(p, n)	ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define slab_poison(p, n)	((void)(p), (void)(n))
#define slab_unpoison(p, n)	((void)(p), (void)(n))
#endif

/* Each kmalloc() block starts with this header. */
struct slab_header {
	u64 magic;
	size_t size;
};

#define SLAB_LIVE	0x6b6d616c6c6f6321ULL
#define SLAB_FREED	0x6672656564626c6bULL
/* Rounded up to a multiple of 16, so the memory behind the header keeps malloc()'s 16-byte
   alignment. */
#define SLAB_HEADER	((sizeof(struct slab_header) + 15) & ~(size_t)15)

static long live_count;
static unsigned long long total_count;
static unsigned long fail_countdown;	/* 0: no fault armed */

/* Counts down once per allocation and fails the one that finds 1. Armed with 3, two calls succeed
   (3 to 2, 2 to 1), the third fails, and the countdown rests at 0, disarmed. */
static bool slab_should_fail(void)
{
	unsigned long n = __atomic_load_n(&fail_countdown, __ATOMIC_SEQ_CST);

	while (n) {
		/* A failed exchange reloads n, so racing threads each consume a different step and just
		   one sees 1. */
		if (__atomic_compare_exchange_n(&fail_countdown, &n, n - 1, false,
						__ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
			return n == 1;
	}
	return false;
}

void *kmalloc(size_t size, gfp_t flags)
{
	struct slab_header *h;

	/* Recorded before anything can fail, so the flags of a failed request can be read too. */
	sim_this_cpu()->last_gfp = flags;
	if (flags & __GFP_DIRECT_RECLAIM)
		might_sleep();
	/* An injected failure returns before the counters change. */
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

static struct slab_header *header_of(const void *objp)
{
	/* objp must be the exact pointer kmalloc() returned, as the header is found by subtraction.
	   Any other mark than the live one aborts. */
	struct slab_header *h = (struct slab_header *)((char *)objp - SLAB_HEADER);

	if (h->magic != SLAB_LIVE) {
		fprintf(stderr, "kfree: %p is %s\n", objp,
			h->magic == SLAB_FREED ? "freed already" : "not from kmalloc");
		abort();
	}
	return h;
}

/*
 * Freed blocks wait in a quarantine before they go back to the C
 * library, as KASAN holds them: a block freed a second time while the
 * memory would already be another object's is still marked freed, and
 * the double free is caught instead of freeing the live object.
 */
#define QUARANTINE_BLOCKS	256
#define QUARANTINE_BYTES	(1UL << 20)

static pthread_mutex_t quarantine_lock = PTHREAD_MUTEX_INITIALIZER;
/* A ring: head is the oldest block, and new ones go in at head + used, modulo the size. */
static struct slab_header *quarantine[QUARANTINE_BLOCKS];
static unsigned int quarantine_head, quarantine_used;
static size_t quarantine_bytes;

static void quarantine_put(struct slab_header *h)
{
	struct slab_header *out[8];
	int n = 0;

	pthread_mutex_lock(&quarantine_lock);
	/* Evicts the oldest blocks until h fits, at most 8 per call, the room in out[]. With 256 small
	   blocks waiting, one leaves and h takes the place of the newest. */
	while (quarantine_used &&
	       (quarantine_used == QUARANTINE_BLOCKS ||
		quarantine_bytes + h->size > QUARANTINE_BYTES) && n < 8) {
		struct slab_header *old = quarantine[quarantine_head];

		quarantine_head = (quarantine_head + 1) % QUARANTINE_BLOCKS;
		quarantine_used--;
		quarantine_bytes -= old->size;
		out[n++] = old;
	}
	if (quarantine_used < QUARANTINE_BLOCKS &&
	    quarantine_bytes + h->size <= QUARANTINE_BYTES) {
		quarantine[(quarantine_head + quarantine_used) % QUARANTINE_BLOCKS] = h;
		quarantine_used++;
		quarantine_bytes += h->size;
		/* The quarantine owns h now; NULL turns the free() at the end into a no-op. */
		h = NULL;
	}
	pthread_mutex_unlock(&quarantine_lock);
	/* Done outside the lock to keep it short. The sanitizer's poison is lifted before the memory
	   goes back to the C library. */
	while (n) {
		n--;
		slab_unpoison((char *)out[n] + SLAB_HEADER, out[n]->size);
		free(out[n]);
	}
	/* Also reached when eight evictions did not make enough room. */
	free(h);	/* larger than the whole quarantine */
}

/* p must point just behind a slab header. The answer holds only while the block is in the
   quarantine. */
bool sim_slab_freed(const void *p)
{
	return ((const struct slab_header *)((const char *)p - SLAB_HEADER))->magic == SLAB_FREED;
}

void kfree(const void *objp)
{
	struct slab_header *h;
	const void *lock;

	if (!objp || IS_ERR(objp))
		return;
	h = header_of(objp);
	/* Looked up before the poisoning below, which would overwrite the lock and its name. */
	lock = sim_held_lock_in(objp, h->size);
	if (lock) {
		sim_report_bug("BUG: held lock freed: %s at %p is in the memory "
			       "freed at %p-%p, with the lock still held there",
			       sim_held_lock_name(lock), lock, objp,
			       (const char *)objp + h->size - 1);
		/* The thread's records must not keep pointing into memory that is gone. */
		sim_held_locks_drop(objp, h->size);
	}
	h->magic = SLAB_FREED;
	memset((char *)h + SLAB_HEADER, 0x6b, h->size);	/* use after free reads poison */
	__atomic_sub_fetch(&live_count, 1, __ATOMIC_SEQ_CST);
	/* Larger blocks never enter the quarantine, so nothing would lift the poison from them. */
	if (h->size <= QUARANTINE_BYTES)
		slab_poison((char *)h + SLAB_HEADER, h->size);
	quarantine_put(h);
}

void kfree_sensitive(const void *objp)
{
	/* Wipes the whole recorded size; header_of() aborts first if the block is not live. */
	if (objp && !IS_ERR(objp))
		memset((void *)objp, 0, header_of(objp)->size);
	kfree(objp);
}

size_t ksize(const void *objp)
{
	return objp ? header_of(objp)->size : 0;
}

/* Always moves to a new block. When the allocation fails, p stays valid and still belongs to the
   caller. */
void *krealloc(const void *p, size_t new_size, gfp_t flags)
{
	void *n;

	if (!new_size) {
		kfree(p);
		return NULL;
	}
	/* Zeroing is left out here because the copy overwrites the start anyway; the rest is zeroed
	   below if asked for. */
	n = kmalloc(new_size, flags & ~__GFP_ZERO);
	if (!n)
		return NULL;
	if (p) {
		size_t old = header_of(p)->size;

		/* Growing 16 to 64 copies 16 bytes and, with __GFP_ZERO, clears the other 48; shrinking 64
		   to 16 copies 16. */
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
	/* Looks at no more than max bytes, so s need not be terminated within them. "abcdef" with max
	   3 gives "abc" in a 4-byte block. */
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
	/* Copies even constant strings, which is why kfree_const() can free without asking where the
	   string came from. */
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
	/* Blocks in the quarantine no longer count as live. */
	return __atomic_load_n(&live_count, __ATOMIC_SEQ_CST);
}

unsigned long long sim_slab_total(void)
{
	return __atomic_load_n(&total_count, __ATOMIC_SEQ_CST);
}

/* Makes the nth allocation from now fail, once; 0 disarms. */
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
/* A slot is free when its countdown is 0, whatever its name still says. */
static struct {
	char point[48];
	unsigned long countdown;
	int err;
} faults[MAX_FAULTS];

/* Arms point so that its nth hit returns err. Arming it again replaces the old setting, and nth 0
   disarms it. The name must fit in 47 characters to be matched later. */
void sim_fault_set(const char *point, unsigned long nth, int err)
{
	int i, free_slot = -1;

	pthread_mutex_lock(&fault_lock);
	for (i = 0; i < MAX_FAULTS; i++) {
		/* The search goes through the whole table before a free slot is used, or one point could
		   end up in two slots. */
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

/* Returns 0 unless this hit is the armed one. With nth 2 the first hit gives 0, the second err,
   and later ones 0 again. */
int sim_fault_hit(const char *point)
{
	int i, err = 0;

	pthread_mutex_lock(&fault_lock);
	for (i = 0; i < MAX_FAULTS; i++) {
		if (faults[i].countdown && strcmp(faults[i].point, point) == 0) {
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

/* The live and total allocation counts are kept, since blocks handed out earlier still exist. */
void sim_reset(void)
{
	sim_log_clear();
	sim_faults_reset();
	sim_counters_reset();
	sim_lockdep_reset();
	sim_clock_reset();
	sim_might_sleep_reset();
	sim_refcount_reset();
}

/* The stand-in's own bookkeeping: not counted, never failing. */

void *sim_xmalloc(size_t size)
{
	/* malloc(0) may return NULL, which would look like a failure here; hence at least one byte. */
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

	/* A negative result covers both lack of memory and a formatting error. The caller frees the
	   string with free(), not kfree(), as it has no slab header. */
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
