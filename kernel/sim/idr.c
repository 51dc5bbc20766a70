/*
 * The IDR: chunks of IDR_CHUNK slots kept in ascending order.
 */
#include <limits.h>
#include <linux/bug.h>
#include <linux/errno.h>
#include <linux/err.h>
#include <linux/idr.h>
#include <linux/irqflags.h>
#include <linux/kernel.h>
#include <linux/preempt.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <sim/sim.h>

#include "sim_internal.h"

/* Maps integer ids to pointers with a sorted list of chunks, each holding a bitmap of allocated
   ids beside their pointers. Allocation searches the bitmaps for the lowest free id and adds a
   chunk where none covers it, taking the CPU's preloaded one first; removal frees a chunk with its
   last id, so an empty IDR has no chunks. Lookup, replacement and removal share chunk_of(), which
   treats an unallocated id as absent. There is no locking here, so callers must keep changes apart
   from other uses of the same IDR. */
struct idr_chunk {
	unsigned int base;		/* first id, a multiple of IDR_CHUNK */
	u64 used;			/* bit i: id base + i is allocated */
	void *ptr[IDR_CHUNK];
	struct idr_chunk *next;
};

static __thread struct sim_idr_call last_call;

void idr_preload(gfp_t gfp_mask)
{
	struct sim_cpu *cpu = sim_this_cpu();

	if (gfpflags_allow_blocking(gfp_mask))
		might_sleep();
	/* Allocated before preempt_disable(), because a blocking allocation may sleep. A failure is
	   not reported: chunk_new() then finds no reserve and allocates for itself. */
	if (!cpu->preload_node)
		cpu->preload_node = kmalloc(sizeof(struct idr_chunk), gfp_mask);
	cpu->preload_depth++;
	cpu->preload_gfp = gfp_mask;
	preempt_disable();
}

void idr_preload_end(void)
{
	struct sim_cpu *cpu = sim_this_cpu();

	if (!cpu->preload_depth) {
		sim_report_bug("BUG: idr_preload_end() without idr_preload()");
		return;
	}
	preempt_enable();
	if (--cpu->preload_depth == 0) {
		/* The kernel keeps its per-CPU reserve; give it back here, so
		 * the allocation counters show only what the IDR holds. */
		kfree(cpu->preload_node);
		cpu->preload_node = NULL;
	}
}

static struct idr_chunk *chunk_new(unsigned int base, gfp_t gfp)
{
	struct sim_cpu *cpu = sim_this_cpu();
	struct idr_chunk *c;

	if (cpu->preload_node) {
		c = cpu->preload_node;
		cpu->preload_node = NULL;
	} else {
		c = kmalloc(sizeof(*c), gfp);
		if (!c)
			return NULL;
	}
	/* Neither source gives zeroed memory, and a stray bit in used would make a free id look
	   allocated. */
	memset(c, 0, sizeof(*c));
	c->base = base;
	return c;
}

/* Lowest id >= start that is free. */
static unsigned long find_free(const struct idr *idr, unsigned long id)
{
	const struct idr_chunk *c;

	for (c = idr->chunks; c; c = c->next) {
		if (c->base + IDR_CHUNK <= id)
			continue;
		/* The id lies in a gap between chunks and is therefore free. If chunks held 64 ids, with
		   0-63 full and the next chunk at 128, a search from 0 would reach 64 and stop here. */
		if (c->base > id)
			return id;
		for (; id < c->base + IDR_CHUNK; id++)
			if (!(c->used & (1ULL << (id - c->base))))
				return id;
	}
	return id;
}

static int insert(struct idr *idr, unsigned long id, void *ptr, gfp_t gfp)
{
	/* Rounds down to the chunk's first id: with 64 ids to a chunk, id 70 gives base 64 and bit 6. */
	unsigned int base = id - id % IDR_CHUNK;
	struct idr_chunk **link = &idr->chunks, *c;

	while (*link && (*link)->base < base)
		link = &(*link)->next;
	c = *link;
	if (!c || c->base != base) {
		c = chunk_new(base, gfp);
		if (!c)
			return -ENOMEM;
		c->next = *link;
		*link = c;
	}
	c->used |= 1ULL << (id - base);
	c->ptr[id - base] = ptr;
	return 0;
}

static struct idr_chunk *chunk_of(const struct idr *idr, unsigned long id)
{
	struct idr_chunk *c;

	for (c = idr->chunks; c; c = c->next)
		if (id >= c->base && id < c->base + IDR_CHUNK)
			return (c->used & (1ULL << (id - c->base))) ? c : NULL;
	return NULL;
}

static void record_call(gfp_t gfp)
{
	struct sim_cpu *cpu = sim_this_cpu();

	last_call.gfp = gfp;
	last_call.irqs_disabled = irqs_disabled();
	last_call.preempt_count = preempt_count();
	last_call.preloaded = cpu->preload_depth > 0;
	last_call.preload_gfp = cpu->preload_depth ? cpu->preload_gfp : 0;
}

struct sim_idr_call sim_idr_last_call(void)
{
	return last_call;
}

int idr_alloc(struct idr *idr, void *ptr, int start, int end, gfp_t gfp)
{
	unsigned long limit, id;
	int err;

	record_call(gfp);
	if (gfpflags_allow_blocking(gfp))
		might_sleep();
	if (WARN_ON_ONCE(start < 0))
		return -EINVAL;
	err = sim_fault_hit("idr_alloc");
	if (err)
		return err;
	/* end is exclusive, and 0 or less means no limit but INT_MAX itself, so the id fits the int
	   returned. With start and end both 10, the result is -ENOSPC. */
	limit = end > 0 ? (unsigned long)end : (unsigned long)INT_MAX + 1;
	id = find_free(idr, (unsigned long)start > idr->idr_base ? (unsigned long)start
								   : idr->idr_base);
	if (id >= limit)
		return -ENOSPC;
	err = insert(idr, id, ptr, gfp);
	if (err)
		return err;
	return (int)id;
}

int idr_alloc_cyclic(struct idr *idr, void *ptr, int start, int end, gfp_t gfp)
{
	int from = max_t(int, start, (int)idr->idr_next);
	int id = idr_alloc(idr, ptr, from, end, gfp);

	/* Wraps around once: with start 1, end 4 and idr_next 4, the first try finds no room and the
	   second searches from 1. After INT_MAX, idr_next turns negative as an int, so max_t picks
	   start. */
	if (id == -ENOSPC && from > start)
		id = idr_alloc(idr, ptr, start, end, gfp);
	if (id >= 0)
		idr->idr_next = (unsigned int)id + 1;
	return id;
}

void *idr_remove(struct idr *idr, unsigned long id)
{
	struct idr_chunk *c = chunk_of(idr, id), **link;
	void *ptr;

	if (!c)
		return NULL;
	ptr = c->ptr[id - c->base];
	c->ptr[id - c->base] = NULL;
	c->used &= ~(1ULL << (id - c->base));
	/* Empty chunks must not stay listed, since idr_is_empty() looks just at the list head. */
	if (!c->used) {
		for (link = &idr->chunks; *link != c; link = &(*link)->next)
			;
		*link = c->next;
		kfree(c);
	}
	return ptr;
}

void *idr_find(const struct idr *idr, unsigned long id)
{
	struct idr_chunk *c = chunk_of(idr, id);

	return c ? c->ptr[id - c->base] : NULL;
}

void *idr_replace(struct idr *idr, void *ptr, unsigned long id)
{
	struct idr_chunk *c = chunk_of(idr, id);
	void *old;

	if (!c)
		return ERR_PTR(-ENOENT);
	old = c->ptr[id - c->base];
	c->ptr[id - c->base] = ptr;
	return old;
}

/* The search includes *nextid itself, so a caller adds one to go on. At the end, *nextid is left
   unchanged. */
void *idr_get_next(struct idr *idr, int *nextid)
{
	struct idr_chunk *c;
	unsigned long id = *nextid < 0 ? 0 : (unsigned long)*nextid;

	for (c = idr->chunks; c; c = c->next) {
		if (c->base + IDR_CHUNK <= id)
			continue;
		if (id < c->base)
			id = c->base;
		for (; id < c->base + IDR_CHUNK; id++) {
			/* Like the kernel, skip ids that map to NULL. */
			if ((c->used & (1ULL << (id - c->base))) && c->ptr[id - c->base]) {
				*nextid = (int)id;
				return c->ptr[id - c->base];
			}
		}
	}
	return NULL;
}

/* Visits ids in ascending order, also those mapped to NULL, and stops at the first nonzero result
   of fn, which it returns. */
int idr_for_each(const struct idr *idr, int (*fn)(int id, void *p, void *data), void *data)
{
	const struct idr_chunk *c;
	int i, ret;

	for (c = idr->chunks; c; c = c->next) {
		for (i = 0; i < IDR_CHUNK; i++) {
			if (!(c->used & (1ULL << i)))
				continue;
			ret = fn((int)c->base + i, c->ptr[i], data);
			if (ret)
				return ret;
		}
	}
	return 0;
}

/* Frees the chunks but not what the pointers refer to. idr_next is kept, so cyclic allocation goes
   on from there. */
void idr_destroy(struct idr *idr)
{
	struct idr_chunk *c = idr->chunks, *next;

	for (; c; c = next) {
		next = c->next;
		kfree(c);
	}
	idr->chunks = NULL;
}

bool idr_is_empty(const struct idr *idr)
{
	return idr->chunks == NULL;
}
