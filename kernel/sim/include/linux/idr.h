/* SPDX-License-Identifier: GPL-2.0 */
/*
 * ID allocator: maps small integers to pointers, lowest free id first.
 * Storage grows in chunks of IDR_CHUNK ids. idr_preload() reserves one
 * chunk for the calling thread (and disables preemption), so that an
 * idr_alloc() with GFP_NOWAIT under a spinlock need not allocate. Chunks
 * that become empty are freed again.
 */
#ifndef __IDR_H__
#define __IDR_H__

#include <linux/gfp.h>
#include <linux/types.h>

#define IDR_CHUNK	64

struct idr_chunk;

struct idr {
	struct idr_chunk *chunks;	/* ascending by first id */
	unsigned int idr_base;
	unsigned int idr_next;		/* for idr_alloc_cyclic() */
};

#define IDR_INIT_BASE(name, base)	{ .chunks = NULL, .idr_base = (base), .idr_next = 0 }
#define IDR_INIT(name)			IDR_INIT_BASE(name, 0)
#define DEFINE_IDR(name)		struct idr name = IDR_INIT(name)

static inline void idr_init_base(struct idr *idr, int base)
{
	idr->chunks = NULL;
	idr->idr_base = base;
	idr->idr_next = 0;
}

static inline void idr_init(struct idr *idr)
{
	idr_init_base(idr, 0);
}

void idr_preload(gfp_t gfp_mask);
void idr_preload_end(void);

/* Allocates the lowest free id in [start, end) (end <= 0: no upper limit
 * below INT_MAX) and maps it to ptr: the id, -ENOMEM, -ENOSPC or -EINVAL. */
int __must_check idr_alloc(struct idr *idr, void *ptr, int start, int end, gfp_t gfp);
int __must_check idr_alloc_cyclic(struct idr *idr, void *ptr, int start, int end, gfp_t gfp);
void *idr_remove(struct idr *idr, unsigned long id);
void *idr_find(const struct idr *idr, unsigned long id);
void *idr_replace(struct idr *idr, void *ptr, unsigned long id);
void *idr_get_next(struct idr *idr, int *nextid);
int idr_for_each(const struct idr *idr, int (*fn)(int id, void *p, void *data), void *data);
void idr_destroy(struct idr *idr);
bool idr_is_empty(const struct idr *idr);

#define idr_for_each_entry(idr, entry, id) \
	for (id = 0; ((entry) = idr_get_next(idr, &(id))) != NULL; id += 1U)

#endif /* __IDR_H__ */
