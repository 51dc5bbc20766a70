/* SPDX-License-Identifier: GPL-2.0 */
#ifndef _LINUX_ETHTOOL_H
#define _LINUX_ETHTOOL_H

#include <linux/types.h>

/* Declares the table of callbacks through which a network device answers ethtool queries, and the
   record that describes its time stamping. A driver fills in get_ts_info itself or points it at
   ethtool_op_get_ts_info(), whose signature matches. */
struct net_device;
struct ethtool_drvinfo;

#define ETHTOOL_GET_TS_INFO	0x00000041

struct ethtool_ts_info {
	__u32	cmd;
	__u32	so_timestamping;	/* SOF_TIMESTAMPING_* */
	__s32	phc_index;		/* -1: no clock */
	__u32	tx_types;
	__u32	tx_reserved[3];
	__u32	rx_filters;
	__u32	rx_reserved[3];
};

struct ethtool_ops {
	u32	cap_link_lanes_supported:1;
	u32	supported_coalesce_params;
	u32	supported_ring_params;
	void	(*get_drvinfo)(struct net_device *, struct ethtool_drvinfo *);
	int	(*get_regs_len)(struct net_device *);
	u32	(*get_msglevel)(struct net_device *);
	void	(*set_msglevel)(struct net_device *, u32);
	int	(*nway_reset)(struct net_device *);
	u32	(*get_link)(struct net_device *);
	int	(*get_ts_info)(struct net_device *, struct ethtool_ts_info *);
};

/* Software time stamping only, and no clock. */
int ethtool_op_get_ts_info(struct net_device *dev, struct ethtool_ts_info *info);
/* Matches the get_link slot, so a driver can put it in its table directly. */
u32 ethtool_op_get_link(struct net_device *dev);

/* What ETHTOOL_GET_TS_INFO answers for a device. */
int __ethtool_get_ts_info(struct net_device *dev, struct ethtool_ts_info *info);

#endif
