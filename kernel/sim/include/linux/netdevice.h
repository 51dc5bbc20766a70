/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Network devices: allocation, registration under the RTNL mutex, the
 * generic paths that change a device (open and close, MTU, address,
 * carrier, namespace) and the per-CPU statistics helpers.
 */
#ifndef _LINUX_NETDEVICE_H
#define _LINUX_NETDEVICE_H

#include <linux/cache.h>
#include <linux/compiler.h>
#include <linux/device.h>
#include <linux/ethtool.h>
#include <linux/kernel.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_ether.h>
#include <linux/if_link.h>
#include <linux/list.h>
#include <linux/netdev_features.h>
#include <linux/netlink.h>
#include <linux/percpu.h>
#include <linux/skbuff.h>
#include <linux/socket.h>
#include <linux/spinlock.h>
#include <linux/types.h>
#include <linux/u64_stats_sync.h>
#include <net/net_namespace.h>

struct net;
struct rtnl_link_ops;
struct header_ops;
struct ifreq;

#define MAX_ADDR_LEN		32
#define DEFAULT_TX_QUEUE_LEN	1000
#define INIT_NETDEV_GROUP	0
/* Must stay a power of two, as ALIGN() rounds by masking; netdev_priv() uses it to place the
   driver's private area. */
#define NETDEV_ALIGN		32

enum netdev_tx {
	/* INT_MIN, written as a subtraction because 2147483648 does not fit an int. Its presence keeps
	   the enum signed, so a negative errno can travel through netdev_tx_t. */
	__NETDEV_TX_MIN	= -2147483647 - 1,
	NETDEV_TX_OK	= 0x00,
	/* The driver did not take the packet, so the caller still owns the skb; a driver must not
	   return this after freeing or queueing it. */
	NETDEV_TX_BUSY	= 0x10,
};
typedef enum netdev_tx netdev_tx_t;

/* Private flags, in dev->priv_flags. */
enum netdev_priv_flags {
	IFF_802_1Q_VLAN			= 1 << 0,
	IFF_EBRIDGE			= 1 << 1,
	IFF_BONDING			= 1 << 2,
	IFF_ISATAP			= 1 << 3,
	IFF_WAN_HDLC			= 1 << 4,
	IFF_XMIT_DST_RELEASE		= 1 << 5,
	IFF_DONT_BRIDGE			= 1 << 6,
	IFF_DISABLE_NETPOLL		= 1 << 7,
	IFF_MACVLAN_PORT		= 1 << 8,
	IFF_BRIDGE_PORT			= 1 << 9,
	IFF_OVS_DATAPATH		= 1 << 10,
	IFF_TX_SKB_SHARING		= 1 << 11,
	IFF_UNICAST_FLT			= 1 << 12,
	IFF_TEAM_PORT			= 1 << 13,
	IFF_SUPP_NOFCS			= 1 << 14,
	IFF_LIVE_ADDR_CHANGE		= 1 << 15,
	IFF_MACVLAN			= 1 << 16,
	IFF_XMIT_DST_RELEASE_PERM	= 1 << 17,
	IFF_L3MDEV_MASTER		= 1 << 18,
	IFF_NO_QUEUE			= 1 << 19,
	IFF_OPENVSWITCH			= 1 << 20,
	IFF_L3MDEV_SLAVE		= 1 << 21,
	IFF_TEAM			= 1 << 22,
	IFF_RXFH_CONFIGURED		= 1 << 23,
	IFF_PHONY_HEADROOM		= 1 << 24,
	IFF_MACSEC			= 1 << 25,
	IFF_NO_RX_HANDLER		= 1 << 26,
	IFF_FAILOVER			= 1 << 27,
	IFF_FAILOVER_SLAVE		= 1 << 28,
	IFF_L3MDEV_RX_HANDLER		= 1 << 29,
	IFF_NO_ADDRCONF			= 1ULL << 30,
	/* 1 << 31 would overflow an int, and bits 32 and 33 need more than 32 bits. dev->priv_flags is
	   unsigned long long for that reason; a copy held in an unsigned int loses the last two flags. */
	IFF_TX_SKB_NO_LINEAR		= 1ULL << 31,
	IFF_CHANGE_PROTO_DOWN		= 1ULL << 32,
	IFF_SEE_ALL_HWTSTAMP_REQUESTS	= 1ULL << 33,
};

/* How a device got its name (dev->name_assign_type). */
#define NET_NAME_UNKNOWN	0
#define NET_NAME_ENUM		1
#define NET_NAME_PREDICTABLE	2
#define NET_NAME_USER		3
#define NET_NAME_RENAMED	4

/* How a device got its address (dev->addr_assign_type). */
#define NET_ADDR_PERM		0
#define NET_ADDR_RANDOM		1
#define NET_ADDR_STOLEN		2
#define NET_ADDR_SET		3

/* Bits of dev->state. */
enum netdev_state_t {
	/* These are bit numbers, not masks, so they have to be shifted before testing: START gives
	   0x1, PRESENT 0x2, NOCARRIER 0x4. */
	__LINK_STATE_START,		/* device is open */
	__LINK_STATE_PRESENT,
	/* Inverted sense: a device whose state is all zero counts as having a carrier. */
	__LINK_STATE_NOCARRIER,
	__LINK_STATE_LINKWATCH_PENDING,
	__LINK_STATE_DORMANT,
	__LINK_STATE_TESTING,
};

struct net_device_ops {
	int			(*ndo_init)(struct net_device *dev);
	void			(*ndo_uninit)(struct net_device *dev);
	int			(*ndo_open)(struct net_device *dev);
	int			(*ndo_stop)(struct net_device *dev);
	/* Runs with bottom halves disabled, so it must not sleep. With NETIF_F_LLTX no transmit lock
	   is held either, and several CPUs can be in here for one device at once. */
	netdev_tx_t		(*ndo_start_xmit)(struct sk_buff *skb,
						  struct net_device *dev);
	netdev_features_t	(*ndo_features_check)(struct sk_buff *skb,
						      struct net_device *dev,
						      netdev_features_t features);
	u16			(*ndo_select_queue)(struct net_device *dev,
						    struct sk_buff *skb,
						    struct net_device *sb_dev);
	void			(*ndo_change_rx_flags)(struct net_device *dev,
						       int flags);
	void			(*ndo_set_rx_mode)(struct net_device *dev);
	int			(*ndo_set_mac_address)(struct net_device *dev,
						       void *addr);
	int			(*ndo_validate_addr)(struct net_device *dev);
	int			(*ndo_do_ioctl)(struct net_device *dev,
						struct ifreq *ifr, int cmd);
	int			(*ndo_eth_ioctl)(struct net_device *dev,
						 struct ifreq *ifr, int cmd);
	int			(*ndo_change_mtu)(struct net_device *dev,
						  int new_mtu);
	void			(*ndo_tx_timeout)(struct net_device *dev,
						  unsigned int txqueue);
	/* Fills storage supplied by the caller, unlike ndo_get_stats, which returns a pointer to
	   counters that live elsewhere. */
	void			(*ndo_get_stats64)(struct net_device *dev,
						   struct rtnl_link_stats64 *storage);
	bool			(*ndo_has_offload_stats)(const struct net_device *dev,
							 int attr_id);
	struct net_device_stats *(*ndo_get_stats)(struct net_device *dev);
	int			(*ndo_vlan_rx_add_vid)(struct net_device *dev,
						       __be16 proto, u16 vid);
	int			(*ndo_vlan_rx_kill_vid)(struct net_device *dev,
							__be16 proto, u16 vid);
	int			(*ndo_set_features)(struct net_device *dev,
						    netdev_features_t features);
	/* Returns an adjusted copy of the requested set, while ndo_set_features applies a set and can
	   fail with an errno. */
	netdev_features_t	(*ndo_fix_features)(struct net_device *dev,
						    netdev_features_t features);
	int			(*ndo_change_carrier)(struct net_device *dev,
						      bool new_carrier);
	int			(*ndo_change_proto_down)(struct net_device *dev,
							 bool proto_down);
	int			(*ndo_get_iflink)(const struct net_device *dev);
};

/* Per-CPU counters of software devices that only count what they pass. */
struct pcpu_lstats {
	u64_stats_t packets;
	u64_stats_t bytes;
	/* Writers bracket changes to both counters with this, so a reader can detect a half-done
	   update and retry. */
	struct u64_stats_sync syncp;
} __aligned(2 * sizeof(u64));

struct pcpu_sw_netstats {
	u64_stats_t rx_packets;
	u64_stats_t rx_bytes;
	u64_stats_t tx_packets;
	u64_stats_t tx_bytes;
	struct u64_stats_sync syncp;
} __aligned(4 * sizeof(u64));

/* Zero is the unregistered start, so a freshly zeroed device is already in the right state. The
   values have to fit the 8-bit reg_state field. */
enum netdev_reg_state {
	NETREG_UNINITIALIZED = 0,
	NETREG_REGISTERED,
	NETREG_UNREGISTERING,
	NETREG_UNREGISTERED,
	NETREG_RELEASED,
	NETREG_DUMMY,
};

struct net_device {
	char			name[IFNAMSIZ];
	unsigned long		state;
	struct list_head	dev_list;	/* in its namespace */
	struct net_device	*name_hlist;	/* next in its name hash bucket */
	/* Holds the address of whichever pointer leads here, the bucket head or the previous device's
	   name_hlist. A device can thus be unlinked without walking the bucket, provided the next
	   device's name_pprev is updated too. */
	struct net_device	**name_pprev;	/* the link to it there */
	struct net_device	*index_hlist;	/* next in its index hash bucket */
	struct net_device	**index_pprev;
	/* Separate from dev_list, so a device can wait in a batch for unregister_netdevice_many()
	   while still linked in its namespace. */
	struct list_head	unreg_list;
	netdev_features_t	features;
	netdev_features_t	hw_features;
	netdev_features_t	wanted_features;
	netdev_features_t	vlan_features;
	netdev_features_t	hw_enc_features;
	netdev_features_t	mpls_features;
	int			ifindex;
	unsigned int		flags;
	unsigned long long	priv_flags;
	const struct net_device_ops *netdev_ops;
	const struct header_ops	*header_ops;
	const struct ethtool_ops *ethtool_ops;
	const struct rtnl_link_ops *rtnl_link_ops;
	unsigned short		gflags;
	unsigned short		needed_headroom;
	unsigned short		needed_tailroom;
	unsigned int		mtu;
	unsigned int		min_mtu;
	unsigned int		max_mtu;
	unsigned short		type;
	unsigned char		min_header_len;
	unsigned char		name_assign_type;
	unsigned short		hard_header_len;
	u32			group;
	unsigned char		perm_addr[MAX_ADDR_LEN];
	unsigned char		addr_assign_type;
	unsigned char		addr_len;
	/* Const so that a direct store through it does not compile. */
	const unsigned char	*dev_addr;
	unsigned char		broadcast[MAX_ADDR_LEN];
	unsigned int		tx_queue_len;
	unsigned int		num_tx_queues;
	unsigned int		real_num_tx_queues;
	unsigned int		num_rx_queues;
	unsigned int		real_num_rx_queues;
	/* One pointer slot under three names: a driver may use just one of them. Calling
	   dev_lstats_add() on a device that stored tstats would add bytes and packets into the wrong
	   counters. */
	union {
		void				*ml_priv;
		struct pcpu_lstats __percpu	*lstats;
		struct pcpu_sw_netstats __percpu *tstats;
	};
	enum netdev_reg_state	reg_state:8;
	/* When set, the core frees the device after unregistering it, so the driver must not call
	   free_netdev() itself or touch the device afterwards. */
	bool			needs_free_netdev;
	void			(*priv_destructor)(struct net_device *dev);
	struct net		*nd_net;
	/* A count rather than a flag, so that independent users can each request and release the mode;
	   allmulti works alike. */
	unsigned int		promiscuity;
	unsigned int		allmulti;
	atomic_t		carrier_up_count;
	atomic_t		carrier_down_count;
	struct device		dev;
	spinlock_t		tx_global_lock;
	/* The address itself; dev_addr points here and is written only
	 * through dev_addr_mod() and friends. */
	unsigned char		__dev_addr[MAX_ADDR_LEN];
	size_t			__priv_size;
};

/* The private area follows the struct in the same allocation, at its size rounded up to 32: a size
   of 1000 would give offset 1024. This holds just for devices from alloc_netdev_mqs(), and the
   pointer dies with the device. */
static inline void *netdev_priv(const struct net_device *dev)
{
	return (char *)dev + ALIGN(sizeof(struct net_device), NETDEV_ALIGN);
}

static inline struct net *dev_net(const struct net_device *dev)
{
	return dev->nd_net;
}

/* Stores the pointer and nothing more: no list is touched. A registered device has to move through
   dev_change_net_namespace(). */
static inline void dev_net_set(struct net_device *dev, struct net *net)
{
	dev->nd_net = net;
}

/* The relaxed load gives an untorn value without a lock but orders nothing else, and the answer
   may be stale at once unless the caller keeps the state from changing. */
static inline bool netif_running(const struct net_device *dev)
{
	return __atomic_load_n(&dev->state, __ATOMIC_RELAXED) &
	       (1UL << __LINK_STATE_START);
}

static inline bool netif_device_present(const struct net_device *dev)
{
	return __atomic_load_n(&dev->state, __ATOMIC_RELAXED) &
	       (1UL << __LINK_STATE_PRESENT);
}

/* Tests for the absence of the NOCARRIER bit. State 0x3 is running, present and with carrier; 0x7
   is the same without carrier. */
static inline bool netif_carrier_ok(const struct net_device *dev)
{
	return !(__atomic_load_n(&dev->state, __ATOMIC_RELAXED) &
		 (1UL << __LINK_STATE_NOCARRIER));
}

void netif_carrier_on(struct net_device *dev);
void netif_carrier_off(struct net_device *dev);

struct net_device *alloc_netdev_mqs(int sizeof_priv, const char *name,
				    unsigned char name_assign_type,
				    void (*setup)(struct net_device *),
				    unsigned int txqs, unsigned int rxqs);
#define alloc_netdev(sizeof_priv, name, name_assign_type, setup) \
	alloc_netdev_mqs(sizeof_priv, name, name_assign_type, setup, 1, 1)
void free_netdev(struct net_device *dev);

/* The caller must hold the RTNL mutex. register_netdev() takes it itself, so calling that one with
   the mutex held deadlocks; unregister_netdevice() and unregister_netdev() differ in the same way. */
int register_netdevice(struct net_device *dev);
int register_netdev(struct net_device *dev);
/* With a head, the device is just queued there and unregister_netdevice_many() must follow; with
   NULL it is unregistered right away. */
void unregister_netdevice_queue(struct net_device *dev, struct list_head *head);
void unregister_netdevice_many(struct list_head *head);
static inline void unregister_netdevice(struct net_device *dev)
{
	unregister_netdevice_queue(dev, NULL);
}
void unregister_netdev(struct net_device *dev);

/* Takes no reference on the result, so the pointer is good only while the caller keeps the device
   from going away, normally by holding RTNL. */
struct net_device *__dev_get_by_name(struct net *net, const char *name);
struct net_device *__dev_get_by_index(struct net *net, int ifindex);
int dev_alloc_name(struct net_device *dev, const char *name);
bool dev_valid_name(const char *name);

int dev_open(struct net_device *dev, struct netlink_ext_ack *extack);
void dev_close(struct net_device *dev);
int dev_change_flags(struct net_device *dev, unsigned int flags,
		     struct netlink_ext_ack *extack);
int dev_validate_mtu(struct net_device *dev, int mtu,
		     struct netlink_ext_ack *extack);
int dev_set_mtu_ext(struct net_device *dev, int mtu,
		    struct netlink_ext_ack *extack);
int dev_set_mtu(struct net_device *dev, int mtu);
int dev_set_mac_address(struct net_device *dev, struct sockaddr *sa,
			struct netlink_ext_ack *extack);
int dev_change_carrier(struct net_device *dev, bool new_carrier);
/* pat is the name pattern to fall back on when the device's name is already taken in the target
   namespace. */
int dev_change_net_namespace(struct net_device *dev, struct net *net,
			     const char *pat);
struct rtnl_link_stats64 *dev_get_stats(struct net_device *dev,
					struct rtnl_link_stats64 *storage);

/* Device address. */
void dev_addr_mod(struct net_device *dev, unsigned int offset,
		  const void *addr, size_t len);
static inline void __dev_addr_set(struct net_device *dev, const void *addr,
				  size_t len)
{
	dev_addr_mod(dev, 0, addr, len);
}
/* Copies dev->addr_len bytes, so addr_len must be set first and addr must hold that many: 6 for
   Ethernet. */
static inline void dev_addr_set(struct net_device *dev, const u8 *addr)
{
	__dev_addr_set(dev, addr, dev->addr_len);
}

/* Per-CPU statistics of software devices. */
static inline void dev_lstats_add(struct net_device *dev, unsigned int len)
{
	/* Preemption must be off, as it is inside ndo_start_xmit; otherwise this_cpu_ptr() reports a
	   BUG, since the thread could move and update another CPU's copy. */
	struct pcpu_lstats *lstats = this_cpu_ptr(dev->lstats);

	/* Both counters change inside one section, so a reader never pairs the new byte total with the
	   old packet count. A 60-byte packet adds 60 and 1 together. */
	u64_stats_update_begin(&lstats->syncp);
	u64_stats_add(&lstats->bytes, len);
	u64_stats_inc(&lstats->packets);
	u64_stats_update_end(&lstats->syncp);
}

void dev_lstats_read(struct net_device *dev, u64 *packets, u64 *bytes);

/* May sleep, and returns NULL on failure. Nothing initialises syncp here: the zeroed copies from
   the allocator serve as the starting state. */
#define netdev_alloc_pcpu_stats(type) \
	((type __percpu *)__alloc_percpu_gfp(sizeof(type), __alignof__(type), \
					     GFP_KERNEL))

/* The loop body must not unlink d, because the step to the next device reads d's own dev_list. */
#define for_each_netdev(net, d) \
	list_for_each_entry(d, &(net)->dev_base_head, dev_list)
/* Fetches the next device into n beforehand, so the body may remove d, though not n. */
#define for_each_netdev_safe(net, d, n) \
	list_for_each_entry_safe(d, n, &(net)->dev_base_head, dev_list)

/*
 * Sends a packet the way the stack does for a device without a queue:
 * straight to ndo_start_xmit with bottom halves disabled, inside an RCU-bh
 * read section, under the transmit lock unless the device has
 * NETIF_F_LLTX. A device that is not up drops it (-ENETDOWN).
 */
int dev_queue_xmit(struct sk_buff *skb);

#endif /* _LINUX_NETDEVICE_H */
