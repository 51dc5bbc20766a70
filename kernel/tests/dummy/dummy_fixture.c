/*
 * Fixture of the dummy tests: reads the kernel's records for the tests
 * and drives the transmit path the way the stack does.
 */
#include <linux/etherdevice.h>
#include <linux/ethtool.h>
#include <linux/kernel.h>
#include <linux/netdevice.h>
#include <linux/preempt.h>
#include <linux/rcupdate.h>
#include <linux/rtnetlink.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <net/net_namespace.h>
#include <net/rtnetlink.h>
#include <sim/net.h>

#include "dummy_fixture.h"

/* Copies device fields and operation tables into plain view structs, and sends packets either
   through dev_queue_xmit() or straight into the driver's transmit function. Transmit results
   combine the return code with differences between two readings of the global skb counters.
   Helpers that look up, count or move devices take RTNL themselves, so the caller must not hold
   it. Device pointers are passed around without a reference being taken, so the caller has to keep
   the device alive. Some helpers break a kernel locking or lifetime rule, as their names tell. */
struct net *fx_init_net(void)
{
	return &init_net;
}

/* Returns NULL if the namespace has no device of that name. __dev_get_by_name() takes no
   reference, so the pointer is good only until the device is unregistered. */
struct net_device *fx_dev_get(struct net *net, const char *name)
{
	struct net_device *dev;

	rtnl_lock();
	dev = __dev_get_by_name(net, name);
	rtnl_unlock();
	return dev;
}

/* Also works on a device that was never registered, which fx_setup_fresh() relies on. */
void fx_view_dev(struct net_device *dev, struct fx_dev_view *v)
{
	memset(v, 0, sizeof(*v));
	strscpy(v->name, dev->name, sizeof(v->name));
	v->ifindex = dev->ifindex;
	v->flags = dev->flags;
	v->priv_flags = dev->priv_flags;
	v->features = dev->features;
	v->hw_features = dev->hw_features;
	v->hw_enc_features = dev->hw_enc_features;
	v->mtu = dev->mtu;
	v->min_mtu = dev->min_mtu;
	v->max_mtu = dev->max_mtu;
	memcpy(v->addr, dev->dev_addr, sizeof(v->addr));
	v->addr_len = dev->addr_len;
	v->addr_assign_type = dev->addr_assign_type;
	v->name_assign_type = dev->name_assign_type;
	v->type = dev->type;
	v->num_tx_queues = dev->num_tx_queues;
	v->num_rx_queues = dev->num_rx_queues;
	v->priv_size = dev->__priv_size;
	v->carrier = netif_carrier_ok(dev);
	v->up = !!(dev->flags & IFF_UP);
	v->needs_free_netdev = dev->needs_free_netdev;
	v->registered = dev->reg_state == NETREG_REGISTERED;
	v->lstats_set = dev->lstats != NULL;
	/* Borrowed from the link ops, not copied: the view must not be used after the module that owns
	   them is gone. */
	v->kind = dev->rtnl_link_ops ? dev->rtnl_link_ops->kind : NULL;
}

/* Distance in bytes between the counters of CPU 0 and CPU 1. The device must have its lstats
   allocated. */
long fx_lstats_cpu_distance(struct net_device *dev)
{
	return (char *)per_cpu_ptr(dev->lstats, 1) - (char *)per_cpu_ptr(dev->lstats, 0);
}

/* Counts over all namespaces. Devices created without link ops have no kind to compare and are
   skipped. */
unsigned int fx_kind_dev_count(const char *kind)
{
	struct net_device *dev;
	unsigned int n = 0;
	struct net *net;

	rtnl_lock();
	for_each_net(net)
		for_each_netdev(net, dev)
			if (dev->rtnl_link_ops && !strcmp(dev->rtnl_link_ops->kind, kind))
				n++;
	rtnl_unlock();
	return n;
}

int fx_view_tables(struct net_device *dev, struct fx_tables_view *t)
{
	const struct rtnl_link_ops *l = dev->rtnl_link_ops;
	const struct net_device_ops *o = dev->netdev_ops;
	const struct ethtool_ops *e = dev->ethtool_ops;
	struct net_device *copy;

	/* Cleared before the check, so a caller that gets -EINVAL sees an empty view. */
	memset(t, 0, sizeof(*t));
	if (!l || !o || !e)
		return -EINVAL;
	t->kind = l->kind;
	t->priv_size = l->priv_size;
	t->has_setup = l->setup != NULL;
	t->has_validate = l->validate != NULL;
	/* Each !! turns a member into 0 or 1, so the sum is the number of listed members that are set;
	   0 means the driver fills in none beyond those reported one by one. */
	t->other_link_members = !!l->alloc + !!l->newlink + !!l->changelink +
		!!l->dellink + !!l->policy + !!l->maxtype + !!l->netns_refund +
		!!l->get_size + !!l->fill_info + !!l->get_xstats_size +
		!!l->fill_xstats + !!l->get_num_tx_queues + !!l->get_num_rx_queues +
		!!l->slave_maxtype + !!l->slave_policy + !!l->slave_changelink +
		!!l->get_slave_size + !!l->fill_slave_info + !!l->get_link_net +
		!!l->get_linkxstats_size + !!l->fill_linkxstats;

	t->has_init = o->ndo_init != NULL;
	t->has_uninit = o->ndo_uninit != NULL;
	t->has_xmit = o->ndo_start_xmit != NULL;
	t->has_set_rx_mode = o->ndo_set_rx_mode != NULL;
	t->has_stats64 = o->ndo_get_stats64 != NULL;
	t->has_change_carrier = o->ndo_change_carrier != NULL;
	t->set_mac_is_eth_mac_addr = o->ndo_set_mac_address == eth_mac_addr;
	t->validate_is_eth_validate_addr = o->ndo_validate_addr == eth_validate_addr;
	t->other_ndo_slots = !!o->ndo_open + !!o->ndo_stop + !!o->ndo_features_check +
		!!o->ndo_select_queue + !!o->ndo_change_rx_flags + !!o->ndo_do_ioctl +
		!!o->ndo_eth_ioctl + !!o->ndo_change_mtu + !!o->ndo_tx_timeout +
		!!o->ndo_has_offload_stats + !!o->ndo_get_stats +
		!!o->ndo_vlan_rx_add_vid + !!o->ndo_vlan_rx_kill_vid +
		!!o->ndo_set_features + !!o->ndo_fix_features +
		!!o->ndo_change_proto_down + !!o->ndo_get_iflink;

	/* Compares the device byte by byte before and after the driver's rx mode callback. Only struct
	   net_device itself is covered, not memory it points to. If the copy cannot be allocated or
	   there is no callback, the result stays 0, so 0 does not prove that something changed. */
	copy = kmalloc(sizeof(*dev), GFP_KERNEL);
	if (copy && o->ndo_set_rx_mode) {
		memcpy(copy, dev, sizeof(*dev));
		rtnl_lock();
		o->ndo_set_rx_mode(dev);
		rtnl_unlock();
		t->set_rx_mode_changes_nothing = !memcmp(copy, dev, sizeof(*dev));
	}
	kfree(copy);

	t->ts_info_is_generic = e->get_ts_info == ethtool_op_get_ts_info;
	t->other_ethtool_members = !!e->cap_link_lanes_supported +
		!!e->supported_coalesce_params + !!e->supported_ring_params +
		!!e->get_drvinfo + !!e->get_regs_len + !!e->get_msglevel +
		!!e->set_msglevel + !!e->nway_reset + !!e->get_link;
	return 0;
}

/* Shows what the kind's setup function does by itself: the device is allocated with one queue each
   way and never registered. On -ENOMEM neither v nor same_ops is written. */
int fx_setup_fresh(struct net_device *kind_dev, struct fx_dev_view *v, int *same_ops)
{
	const struct rtnl_link_ops *ops = kind_dev->rtnl_link_ops;
	struct net_device *dev;

	dev = alloc_netdev_mqs((int)ops->priv_size, "probe%d", NET_NAME_ENUM,
			       ops->setup, 1, 1);
	if (!dev)
		return -ENOMEM;
	fx_view_dev(dev, v);
	*same_ops = dev->netdev_ops == kind_dev->netdev_ops &&
		    dev->ethtool_ops == kind_dev->ethtool_ops;
	free_netdev(dev);
	return 0;
}

/* a is the earlier reading and b the later one. */
static void counts_delta(const struct sim_skb_counts *a, const struct sim_skb_counts *b,
			 struct fx_xmit_result *r)
{
	r->consumed = b->consumed - a->consumed;
	r->dropped = b->dropped - a->dropped;
	r->clone_tx_timestamp = b->clone_tx_timestamp - a->clone_tx_timestamp;
	r->sw_tstamps = b->sw_tstamps - a->sw_tstamps;
}

void fx_xmit_one(struct net_device *dev, unsigned int len, int want_sw_tstamp,
		 struct fx_xmit_result *r)
{
	struct sim_skb_counts before, after;
	struct sk_buff *skb;

	memset(r, 0, sizeof(*r));
	skb = alloc_skb(len, GFP_KERNEL);
	if (!skb) {
		r->rc = -ENOMEM;
		return;
	}
	skb_put(skb, len);
	skb->dev = dev;
	if (want_sw_tstamp)
		skb_shinfo(skb)->tx_flags |= SKBTX_SW_TSTAMP;
	/* Our own reference, to look at the stamp once the driver is done. */
	skb_get(skb);

	sim_skb_counts_read(&before);
	r->rc = dev_queue_xmit(skb);
	/* Read before our own reference is dropped, so that the consume_skb() below stays out of the
	   difference. */
	sim_skb_counts_read(&after);
	counts_delta(&before, &after, r);
	r->tstamp = skb->tstamp;
	consume_skb(skb);
}

uint64_t fx_xmit_burst(struct net_device *dev, unsigned int cpu, uint64_t n,
		       unsigned int len, int want_sw_tstamp)
{
	struct sk_buff *skb;
	uint64_t i, bad = 0;

	/* Without a send nothing would release the packet, so this has to return before one is
	   allocated. */
	if (!n)
		return 0;
	/* Selects the CPU whose per-CPU counters the sends go to. It is not switched back afterwards. */
	sim_cpu_set(cpu);
	skb = alloc_skb(len, GFP_KERNEL);
	/* No packet could be sent, so all n count as bad. */
	if (!skb)
		return n;
	skb_put(skb, len);
	skb->dev = dev;
	if (want_sw_tstamp)
		skb_shinfo(skb)->tx_flags |= SKBTX_SW_TSTAMP;
	/* The driver frees each packet; the last send takes the last reference. */
	for (i = 0; i < n; i++) {
		/* One packet is sent n times and each send uses up one reference. For n = 3 the allocation
		   gives one and the first two rounds add one each, which makes three. */
		if (i + 1 < n)
			skb_get(skb);
		if (dev_queue_xmit(skb) != NETDEV_TX_OK)
			bad++;
	}
	return bad;
}

/* A transmit callback has no argument for private data, so the original table and the result
   struct are passed through these statics. Only one recording can run at a time. */
static const struct net_device_ops *recorded_ops;
static struct fx_xmit_context *recording;

/* Notes the context before handing the packet on, since the driver's function takes over the
   packet. With several calls the last one's context remains, while calls counts them all. */
static netdev_tx_t recorder_xmit(struct sk_buff *skb, struct net_device *dev)
{
	recording->calls++;
	recording->in_softirq = in_softirq();
	recording->rcu_bh_held = rcu_read_lock_bh_held();
	recording->rcu_bh_depth = sim_rcu_bh_depth();
	recording->preemptible = preemptible();
	recording->irqs_disabled = irqs_disabled();
	return recorded_ops->ndo_start_xmit(skb, dev);
}

void fx_xmit_in_context(struct net_device *dev, struct fx_xmit_context *c)
{
	/* The ops table is const and shared by devices of the kind, so a copy is changed and only this
	   device is pointed at it. */
	struct net_device_ops wrapped = *dev->netdev_ops;
	struct sk_buff *skb;

	memset(c, 0, sizeof(*c));
	skb = alloc_skb(60, GFP_KERNEL);
	if (!skb) {
		c->rc = -ENOMEM;
		return;
	}
	skb_put(skb, 60);
	skb->dev = dev;
	recorded_ops = dev->netdev_ops;
	recording = c;
	wrapped.ndo_start_xmit = recorder_xmit;
	dev->netdev_ops = &wrapped;
	c->rc = dev_queue_xmit(skb);
	/* The copy lives on this stack frame, so the device must have its own table back before the
	   function returns. */
	dev->netdev_ops = recorded_ops;
}

/* Skips dev_queue_xmit() and whatever context it sets up around the driver. A negative result
   means that no packet was allocated; otherwise it is the driver's own return code. */
int fx_xmit_direct(struct net_device *dev)
{
	struct sk_buff *skb = alloc_skb(60, GFP_KERNEL);

	if (!skb)
		return -ENOMEM;
	skb_put(skb, 60);
	skb->dev = dev;
	return dev->netdev_ops->ndo_start_xmit(skb, dev);
}

/* Asks the driver directly, without dev_get_stats() in between. Nothing is cleared here, so fields
   the driver leaves alone keep the caller's values. */
void fx_get_stats64(struct net_device *dev, struct rtnl_link_stats64 *stats)
{
	dev->netdev_ops->ndo_get_stats64(dev, stats);
}

void fx_dev_get_stats(struct net_device *dev, uint64_t *tx_packets,
		      uint64_t *tx_bytes, uint64_t *rx_packets)
{
	struct rtnl_link_stats64 s;

	dev_get_stats(dev, &s);
	*tx_packets = s.tx_packets;
	*tx_bytes = s.tx_bytes;
	*rx_packets = s.rx_packets;
}

int fx_move(struct net_device *dev, struct net *net)
{
	int err;

	rtnl_lock();
	/* The pattern is used only if the device's present name is already taken in the target
	   namespace. */
	err = dev_change_net_namespace(dev, net, "dev%d");
	rtnl_unlock();
	return err;
}

/* Numbering goes on from this value: after 41 the next device gets 42, if that is free. */
void fx_set_last_ifindex(struct net *net, int ifindex)
{
	rtnl_lock();
	net->ifindex = ifindex;
	rtnl_unlock();
}

int fx_open_without_rtnl(struct net_device *dev)
{
	int err = dev_open(dev, NULL);

	/* Unlike the open above, the close holds RTNL; it runs whatever the open returned, so the
	   device ends up down. */
	rtnl_lock();
	dev_close(dev);
	rtnl_unlock();
	return err;
}

/* The kernel takes pernet_ops_rwsem before RTNL; here the order is reversed. */
void fx_pernet_lock_under_rtnl(void)
{
	rtnl_lock();
	down_write(&pernet_ops_rwsem);
	up_write(&pernet_ops_rwsem);
	rtnl_unlock();
}

void fx_skb_free_twice(void)
{
	/* The packet starts with one reference, which the first kfree_skb() drops. */
	struct sk_buff *skb = alloc_skb(64, GFP_KERNEL);

	kfree_skb(skb);
	kfree_skb(skb);
}

/* Returns 1 if a device could be allocated under the name and 0 if not. It is never registered, so
   a name already in use makes no difference. */
int fx_alloc_named(const char *name)
{
	struct net_device *dev = alloc_netdev(0, name, NET_NAME_USER, ether_setup);

	if (!dev)
		return 0;
	free_netdev(dev);
	return 1;
}

void fx_free_netdev(struct net_device *dev)
{
	free_netdev(dev);
}

int fx_ts_info(struct net_device *dev, uint32_t *so_timestamping, int32_t *phc_index)
{
	struct ethtool_ts_info info;
	int err;

	err = __ethtool_get_ts_info(dev, &info);
	*so_timestamping = info.so_timestamping;
	*phc_index = info.phc_index;
	return err;
}

static void foreign_setup(struct net_device *dev)
{
	ether_setup(dev);
}

/* The rtnetlink core links this struct itself into its list, so it must stay in place until it is
   unregistered. */
static struct rtnl_link_ops foreign_ops = {
	.setup = foreign_setup,
};
/* Holds a copy of the kind, cut to 31 characters, so the caller's string need not outlive the
   registration. */
static char foreign_kind[32];

/* There is one struct and one name buffer, so a kind must be unregistered before the next is
   registered. The core refuses a kind that already exists with -EEXIST. */
int fx_foreign_kind_register(const char *kind)
{
	strscpy(foreign_kind, kind, sizeof(foreign_kind));
	foreign_ops.kind = foreign_kind;
	return rtnl_link_register(&foreign_ops);
}

/* Call this only after a registration that succeeded. */
void fx_foreign_kind_unregister(void)
{
	rtnl_link_unregister(&foreign_ops);
}

