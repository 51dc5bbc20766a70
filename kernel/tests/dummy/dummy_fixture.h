/*
 * What the dummy tests see of the kernel's network records, in plain C
 * types, so the C++ tests need no kernel header.
 */
#ifndef DUMMY_FIXTURE_H
#define DUMMY_FIXTURE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct net;
struct net_device;
struct rtnl_link_stats64;

struct fx_dev_view {
  char name[16];
  int ifindex;
  unsigned int flags;
  unsigned long long priv_flags;
  uint64_t features;
  uint64_t hw_features;
  uint64_t hw_enc_features;
  unsigned int mtu, min_mtu, max_mtu;
  unsigned char addr[32];
  unsigned int addr_len;
  unsigned int addr_assign_type;
  unsigned int name_assign_type;
  unsigned int type;
  unsigned int num_tx_queues, num_rx_queues;
  size_t priv_size;
  int carrier; /* netif_carrier_ok() */
  int up;      /* IFF_UP */
  int needs_free_netdev;
  int registered;
  int lstats_set;
  const char *kind; /* of its link kind, or NULL */
};

/* The tables the module handed over, as seen through a device of it. */
struct fx_tables_view {
  /* link kind */
  const char *kind;
  size_t priv_size;
  int has_setup, has_validate;
  int other_link_members; /* set members besides kind/setup/validate */
  /* device operations */
  int has_init, has_uninit, has_xmit, has_set_rx_mode, has_stats64, has_change_carrier;
  int set_mac_is_eth_mac_addr, validate_is_eth_validate_addr;
  int other_ndo_slots; /* slots set besides those eight */
  int set_rx_mode_changes_nothing;
  /* ethtool operations */
  int ts_info_is_generic;
  int other_ethtool_members;
};

struct net *fx_init_net(void);
/* The device of this name in net, or NULL. */
struct net_device *fx_dev_get(struct net *net, const char *name);
void fx_view_dev(struct net_device *dev, struct fx_dev_view *v);
/* Distance in bytes between the counter records of CPUs 0 and 1. */
long fx_lstats_cpu_distance(struct net_device *dev);
/* Devices of a kind, over all namespaces. */
unsigned int fx_kind_dev_count(const char *kind);
/* Tables of the link kind of a registered dummy device. */
int fx_view_tables(struct net_device *dev, struct fx_tables_view *t);
/* Allocates a device with the kind's setup (not registered), views it and
 * frees it; *same_ops tells whether it got kind_dev's operation tables. */
int fx_setup_fresh(struct net_device *kind_dev, struct fx_dev_view *v, int *same_ops);

struct fx_xmit_result {
  int rc;           /* of dev_queue_xmit() */
  long long tstamp; /* software stamp of the packet, 0 if none */
  uint64_t consumed, dropped, clone_tx_timestamp, sw_tstamps;
};
/* Sends one packet of len bytes, with SKBTX_SW_TSTAMP when asked. */
void fx_xmit_one(struct net_device *dev, unsigned int len, int want_sw_tstamp,
                 struct fx_xmit_result *r);
/* As one CPU, sends n packets of len bytes through one socket buffer that
 * is kept alive between them; returns how many were not NETDEV_TX_OK. */
uint64_t fx_xmit_burst(struct net_device *dev, unsigned int cpu, uint64_t n, unsigned int len,
                       int want_sw_tstamp);

/* The context the driver's ndo_start_xmit ran in. */
struct fx_xmit_context {
  int rc;           /* of dev_queue_xmit() */
  int calls;        /* of ndo_start_xmit */
  int in_softirq;   /* bottom halves disabled */
  int rcu_bh_held;  /* rcu_read_lock_bh_held() */
  int rcu_bh_depth; /* rcu_read_lock_bh() sections entered */
  int preemptible;
  int irqs_disabled;
};
/* Sends one packet through the stack with the device's ndo_start_xmit
 * wrapped in a recorder of the context it runs in. */
void fx_xmit_in_context(struct net_device *dev, struct fx_xmit_context *c);
/* Calls the device's ndo_start_xmit directly from process context, as the
 * stack never does; returns its result. */
int fx_xmit_direct(struct net_device *dev);

/* Calls the device's ndo_get_stats64 on the caller's record as it is. */
void fx_get_stats64(struct net_device *dev, struct rtnl_link_stats64 *stats);
/* dev_get_stats(): zeroed record, then the driver. */
void fx_dev_get_stats(struct net_device *dev, uint64_t *tx_packets, uint64_t *tx_bytes,
                      uint64_t *rx_packets);

/* Moves the device to net (under RTNL); 0 or a negative error. */
int fx_move(struct net_device *dev, struct net *net);
/* What ETHTOOL_GET_TS_INFO answers. */
/* Allocates (and frees) a device of that name: 1, or 0 when refused. */
int fx_alloc_named(const char *name);
void fx_free_netdev(struct net_device *dev);
int fx_ts_info(struct net_device *dev, uint32_t *so_timestamping, int32_t *phc_index);

/* Sets the last index net handed out: the next device gets the one after. */
void fx_set_last_ifindex(struct net *net, int ifindex);
/* dev_open() as a caller that forgot RTNL; closes the device again under it. */
int fx_open_without_rtnl(struct net_device *dev);
/* Takes the namespace lock for writing while holding RTNL: the wrong order. */
void fx_pernet_lock_under_rtnl(void);

/* Frees one socket buffer twice. */
void fx_skb_free_twice(void);

/* A link kind of the given name that is not the module's. */
int fx_foreign_kind_register(const char *kind);
void fx_foreign_kind_unregister(void);

#ifdef __cplusplus
}
#endif

#endif
