/*
 * Socket buffers and the transmit time-stamp hooks. Counters are kept per
 * simulated CPU, each in its own cache lines, so transmitting on several
 * CPUs does not make them contend.
 */
#include <stdlib.h>
#include <string.h>
#include <linux/kernel.h>
#include <linux/percpu.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <sim/net.h>
#include <sim/sim.h>

#include "sim_internal.h"

/* Allocates, fills and frees socket buffers and counts what happens to them. A buffer is two
   blocks, the sk_buff and its data, and both go when the last reference is dropped through
   kfree_skb() or consume_skb(). Each event adds to the slot of the current simulated CPU, and
   sim_skb_counts_read() sums the slots. */
struct skb_cpu_counts {
	u64 consumed;
	u64 dropped;
	u64 clone_tx_timestamp;
	u64 sw_tstamps;
	u64 hw_tstamps;
} __aligned(SIM_PERCPU_LINE);

static struct skb_cpu_counts counts[NR_CPUS];

static struct skb_cpu_counts *this_counts(void)
{
	return &counts[raw_smp_processor_id()];
}

/* A separate load and store, not an atomic add: exact only while one thread at a time updates a
   slot. The atomics let a reader on another CPU see whole values. */
static void count(u64 *field)
{
	__atomic_store_n(field, __atomic_load_n(field, __ATOMIC_RELAXED) + 1,
			 __ATOMIC_RELAXED);
}

struct sk_buff *alloc_skb(unsigned int size, gfp_t priority)
{
	struct sk_buff *skb;
	unsigned char *data;
	/* Rounded up to 64, so size 100 gives 128 usable bytes; the shared info lies behind them. */
	size_t data_size = ALIGN((size_t)size, 64);

	skb = kzalloc(sizeof(*skb), priority);
	if (!skb)
		return NULL;
	data = kzalloc(data_size + sizeof(struct skb_shared_info), priority);
	if (!data) {
		kfree(skb);
		return NULL;
	}
	skb->head = data;
	skb->data = data;
	skb->tail = data;
	skb->end = data + data_size;
	skb->truesize = (unsigned int)(sizeof(*skb) + data_size +
				       sizeof(struct skb_shared_info));
	/* The caller owns this one reference. */
	refcount_set(&skb->users, 1);
	skb_shinfo(skb)->dataref.counter = 1;
	return skb;
}

void *skb_put(struct sk_buff *skb, unsigned int len)
{
	unsigned char *tmp = skb->tail;

	/* The limit is the rounded end: a buffer asked for with 100 bytes accepts 128. On overflow
	   tail and len stay as they were, but the old tail is still returned, not NULL. */
	if (skb->tail + len > skb->end) {
		sim_report_bug("BUG: skb_put: %u bytes over the end of the buffer", len);
		return tmp;
	}
	skb->tail += len;
	skb->len += len;
	return tmp;
}

static void __free_skb(struct sk_buff *skb)
{
	kfree(skb->head);
	kfree(skb);
}

/* Drops one reference; true when the caller must free the buffer. */
static bool skb_unref(struct sk_buff *skb)
{
	if (!skb)
		return false;
	/* The slab header is looked at first, because the fields of a freed buffer hold only poison. */
	if (sim_slab_freed(skb) || refcount_read(&skb->users) == 0) {
		sim_report_bug("BUG: socket buffer freed twice");
		return false;
	}
	return refcount_dec_and_test(&skb->users);
}

void kfree_skb(struct sk_buff *skb)
{
	if (!skb)
		return;
	/* Counted per call, not per buffer: with two users, two calls count 2 and the second one
	   frees. */
	count(&this_counts()->dropped);
	if (skb_unref(skb))
		__free_skb(skb);
}

void consume_skb(struct sk_buff *skb)
{
	if (!skb)
		return;
	count(&this_counts()->consumed);
	if (skb_unref(skb))
		__free_skb(skb);
}

/* No PHY here stamps packets: only the call is recorded. */
void skb_clone_tx_timestamp(struct sk_buff *skb)
{
	(void)skb;
	count(&this_counts()->clone_tx_timestamp);
}

void skb_tstamp_tx(struct sk_buff *orig_skb, struct skb_shared_hwtstamps *hwtstamps)
{
	/* With hwtstamps given, only the shared info is stamped and skb->tstamp stays untouched; NULL
	   selects the software stamp. */
	if (hwtstamps) {
		skb_shinfo(orig_skb)->hwtstamps = *hwtstamps;
		count(&this_counts()->hw_tstamps);
		return;
	}
	/* The stamp is the CPU's clock; never 0, which means "no stamp". */
	orig_skb->tstamp = (ktime_t)sim_clock_ns() + 1;
	count(&this_counts()->sw_tstamps);
}

void sim_skb_counts_read(struct sim_skb_counts *out)
{
	int cpu;

	memset(out, 0, sizeof(*out));
	/* Slots are read one after another, so totals taken during traffic are no single snapshot. */
	for (cpu = 0; cpu < NR_CPUS; cpu++) {
		out->consumed += __atomic_load_n(&counts[cpu].consumed, __ATOMIC_RELAXED);
		out->dropped += __atomic_load_n(&counts[cpu].dropped, __ATOMIC_RELAXED);
		out->clone_tx_timestamp +=
			__atomic_load_n(&counts[cpu].clone_tx_timestamp, __ATOMIC_RELAXED);
		out->sw_tstamps += __atomic_load_n(&counts[cpu].sw_tstamps, __ATOMIC_RELAXED);
		out->hw_tstamps += __atomic_load_n(&counts[cpu].hw_tstamps, __ATOMIC_RELAXED);
	}
}

void sim_skb_counts_reset(void)
{
	int cpu;

	for (cpu = 0; cpu < NR_CPUS; cpu++)
		memset(&counts[cpu], 0, sizeof(counts[cpu]));
}
