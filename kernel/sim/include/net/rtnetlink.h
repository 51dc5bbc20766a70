/* SPDX-License-Identifier: GPL-2.0 */
/* Link kinds: what rtnetlink needs to create devices of a kind. */
#ifndef __NET_RTNETLINK_H
#define __NET_RTNETLINK_H

#include <linux/netdevice.h>
#include <linux/rtnetlink.h>
#include <net/netlink.h>

/* Describes a kind of network link by its name, sizes, attribute policy and callbacks, and
   declares how such a description is registered. The double-underscore calls are for a caller that
   already holds the RTNL mutex; the plain ones take it themselves. */
struct sk_buff;

struct rtnl_link_ops {
	/* Links the registered kinds, so the struct must stay in place until it is unregistered. */
	struct list_head	list;
	const char		*kind;
	size_t			priv_size;
	struct net_device	*(*alloc)(struct nlattr *tb[], const char *ifname,
					  unsigned char name_assign_type,
					  unsigned int num_tx_queues,
					  unsigned int num_rx_queues);
	void			(*setup)(struct net_device *dev);
	bool			netns_refund;
	/* The highest attribute type of this kind, not a count: with 3, policy and the parsed data
	   array each need four entries, 0 to 3. */
	unsigned int		maxtype;
	const struct nla_policy	*policy;
	/* Here and below, tb holds the generic link attributes and data the kind's own; a type that
	   was not sent is NULL. */
	int			(*validate)(struct nlattr *tb[], struct nlattr *data[],
					    struct netlink_ext_ack *extack);
	int			(*newlink)(struct net *src_net, struct net_device *dev,
					   struct nlattr *tb[], struct nlattr *data[],
					   struct netlink_ext_ack *extack);
	int			(*changelink)(struct net_device *dev, struct nlattr *tb[],
					      struct nlattr *data[],
					      struct netlink_ext_ack *extack);
	/* Devices can be queued on head, so that many are unregistered in one batch. */
	void			(*dellink)(struct net_device *dev, struct list_head *head);
	/* Must allow for everything fill_info adds, since the message is sized from it beforehand. */
	size_t			(*get_size)(const struct net_device *dev);
	int			(*fill_info)(struct sk_buff *skb,
					     const struct net_device *dev);
	size_t			(*get_xstats_size)(const struct net_device *dev);
	int			(*fill_xstats)(struct sk_buff *skb,
					       const struct net_device *dev);
	unsigned int		(*get_num_tx_queues)(void);
	unsigned int		(*get_num_rx_queues)(void);
	unsigned int		slave_maxtype;
	const struct nla_policy	*slave_policy;
	int			(*slave_changelink)(struct net_device *dev,
						    struct net_device *slave_dev,
						    struct nlattr *tb[],
						    struct nlattr *data[],
						    struct netlink_ext_ack *extack);
	size_t			(*get_slave_size)(const struct net_device *dev,
						  const struct net_device *slave_dev);
	int			(*fill_slave_info)(struct sk_buff *skb,
						   const struct net_device *dev,
						   const struct net_device *slave_dev);
	struct net		*(*get_link_net)(const struct net_device *dev);
	size_t			(*get_linkxstats_size)(const struct net_device *dev,
						       int attr);
	int			(*fill_linkxstats)(struct sk_buff *skb,
						   const struct net_device *dev,
						   int *prividx, int attr);
};

/* The caller holds the RTNL mutex. */
int __rtnl_link_register(struct rtnl_link_ops *ops);
void __rtnl_link_unregister(struct rtnl_link_ops *ops);

int rtnl_link_register(struct rtnl_link_ops *ops);
void rtnl_link_unregister(struct rtnl_link_ops *ops);

/* Joins adjacent string literals, so kind must be a literal: "dummy" gives "rtnl-link-dummy". */
#define MODULE_ALIAS_RTNL_LINK(kind) MODULE_ALIAS("rtnl-link-" kind)

#endif
