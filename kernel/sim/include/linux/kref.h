/* SPDX-License-Identifier: GPL-2.0 */
#ifndef _KREF_H_
#define _KREF_H_

#include <linux/types.h>

struct kref {
	int refcount;	/* changed with atomic builtins */
};

#define KREF_INIT(n)	{ .refcount = (n) }

static inline void kref_init(struct kref *kref)
{
	__atomic_store_n(&kref->refcount, 1, __ATOMIC_SEQ_CST);
}

static inline unsigned int kref_read(const struct kref *kref)
{
	return __atomic_load_n(&kref->refcount, __ATOMIC_SEQ_CST);
}

static inline void kref_get(struct kref *kref)
{
	__atomic_add_fetch(&kref->refcount, 1, __ATOMIC_SEQ_CST);
}

/* Drops a reference; calls release and returns 1 when it was the last. */
static inline int kref_put(struct kref *kref, void (*release)(struct kref *kref))
{
	if (__atomic_sub_fetch(&kref->refcount, 1, __ATOMIC_SEQ_CST) == 0) {
		release(kref);
		return 1;
	}
	return 0;
}

#endif
