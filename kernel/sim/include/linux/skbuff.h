/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Socket buffers. The data area and its shared info are one allocation,
 * the shared info at skb->end as in the kernel. How buffers end is
 * counted per simulated CPU, consumed apart from dropped, and so are the
 * transmit time-stamp hooks (see <sim/net.h>).
 */
#ifndef _LINUX_SKBUFF_H
#define _LINUX_SKBUFF_H

#include <linux/compiler.h>
#include <linux/gfp.h>
#include <linux/net_tstamp.h>
#include <linux/refcount.h>
#include <linux/types.h>

struct net_device;
struct sock;

typedef s64 ktime_t;

/* Transmit flags in the shared info. */
enum {
	SKBTX_HW_TSTAMP = 1 << 0,	/* hardware stamp wanted */
	SKBTX_SW_TSTAMP = 1 << 1,	/* software stamp wanted */
	SKBTX_IN_PROGRESS = 1 << 2,	/* a device will stamp it */
	SKBTX_HW_TSTAMP_USE_CYCLES = 1 << 3,
	SKBTX_WIFI_STATUS = 1 << 4,
	SKBTX_HW_TSTAMP_NETDEV = 1 << 5,
	SKBTX_SCHED_TSTAMP = 1 << 6,
};

struct skb_shared_hwtstamps {
	ktime_t hwtstamp;
};

struct skb_shared_info {
	__u8		flags;
	__u8		meta_len;
	__u8		nr_frags;
	__u8		tx_flags;
	unsigned short	gso_size;
	unsigned short	gso_segs;
	unsigned int	gso_type;
	u32		tskey;
	struct skb_shared_hwtstamps hwtstamps;
	atomic_t	dataref;
};

struct sk_buff {
	struct sk_buff		*next;
	struct sk_buff		*prev;
	struct net_device	*dev;
	struct sock		*sk;
	ktime_t			tstamp;		/* software stamp, 0 if none */
	unsigned int		len;
	unsigned int		data_len;
	__u16			mac_len;
	__u16			queue_mapping;
	__be16			protocol;
	unsigned int		truesize;
	refcount_t		users;
	unsigned char		*head;
	unsigned char		*data;
	unsigned char		*tail;
	unsigned char		*end;
};

static inline struct skb_shared_info *skb_shinfo(const struct sk_buff *skb)
{
	return (struct skb_shared_info *)skb->end;
}

struct sk_buff *alloc_skb(unsigned int size, gfp_t priority);
void *skb_put(struct sk_buff *skb, unsigned int len);

static inline struct sk_buff *skb_get(struct sk_buff *skb)
{
	refcount_inc(&skb->users);
	return skb;
}

/* Frees a buffer that was dropped. */
void kfree_skb(struct sk_buff *skb);
/* Frees a buffer that did its job. */
void consume_skb(struct sk_buff *skb);
#define dev_kfree_skb(skb)	consume_skb(skb)
#define dev_consume_skb_any(skb) consume_skb(skb)

/* Hands a clone to a PHY that stamps transmitted packets (none here). */
void skb_clone_tx_timestamp(struct sk_buff *skb);
/* Delivers a transmit stamp; a NULL hwtstamps means a software one. */
void skb_tstamp_tx(struct sk_buff *orig_skb, struct skb_shared_hwtstamps *hwtstamps);

/* Drivers call this just before they give a packet to the hardware. */
static inline void skb_tx_timestamp(struct sk_buff *skb)
{
	skb_clone_tx_timestamp(skb);
	if (skb_shinfo(skb)->tx_flags & SKBTX_SW_TSTAMP)
		skb_tstamp_tx(skb, NULL);
}

#endif
