/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */
/* Ethernet frame constants. */
#ifndef _UAPI_LINUX_IF_ETHER_H
#define _UAPI_LINUX_IF_ETHER_H

/* Ethernet sizes in bytes and protocol numbers; ETH_FRAME_LEN is ETH_HLEN plus ETH_DATA_LEN, 14 +
   1500 = 1514, without the FCS. */
#define ETH_ALEN	6
#define ETH_TLEN	2
#define ETH_HLEN	14
#define ETH_ZLEN	60
#define ETH_DATA_LEN	1500
#define ETH_FRAME_LEN	1514
#define ETH_FCS_LEN	4
#define ETH_MIN_MTU	68
#define ETH_MAX_MTU	0xFFFFU

#define ETH_P_IP	0x0800
#define ETH_P_ARP	0x0806
#define ETH_P_IPV6	0x86DD

#endif
