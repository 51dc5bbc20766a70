/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Network namespaces. init_net always exists; a test makes more (see
 * <sim/net.h>). Each holds its own devices, names and interface indices.
 */
#ifndef __NET_NET_NAMESPACE_H
#define __NET_NET_NAMESPACE_H

#include <linux/list.h>
#include <linux/rwsem.h>
#include <linux/types.h>

#define NETDEV_HASHBITS		8
#define NETDEV_HASHENTRIES	(1 << NETDEV_HASHBITS)	/* the tables' first size */

struct net_device;

/* Where the search for a free unit of a name pattern may start: every
 * lower unit is taken. */
struct netdev_name_hint {
	char			pattern[16];
	int			unit;
};

struct net {
	struct list_head	list;		/* in net_namespace_list */
	struct list_head	dev_base_head;
	int			ifindex;	/* last index handed out */
	unsigned int		dev_count;
	const char		*name;
	/* The devices by name and by index, so that a namespace with
	 * thousands of them is searched, added to and taken from in
	 * constant time: the tables (dev_hash_size buckets each, allocated
	 * with the first device) double once the devices would fill half
	 * the buckets, so most devices are alone in theirs. */
	struct net_device	**dev_name_head;
	struct net_device	**dev_index_head;
	unsigned int		dev_hash_size;
	struct netdev_name_hint	name_hints[4];
	unsigned int		name_hints_used;
};

extern struct net init_net;
extern struct list_head net_namespace_list;
/* Held for writing while pernet operations are added or removed. */
extern struct rw_semaphore pernet_ops_rwsem;

static inline bool net_eq(const struct net *net1, const struct net *net2)
{
	return net1 == net2;
}

#define for_each_net(VAR) \
	list_for_each_entry(VAR, &net_namespace_list, list)

#endif
