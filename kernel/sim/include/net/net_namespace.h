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

struct net {
	struct list_head	list;		/* in net_namespace_list */
	struct list_head	dev_base_head;
	int			ifindex;	/* last index handed out */
	unsigned int		dev_count;
	const char		*name;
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
