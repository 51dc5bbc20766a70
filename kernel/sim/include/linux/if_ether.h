/* SPDX-License-Identifier: GPL-2.0 */
#ifndef _LINUX_IF_ETHER_H
#define _LINUX_IF_ETHER_H

#include <uapi/linux/if_ether.h>

#include <linux/types.h>

/* Lays out the 14-byte Ethernet header as sent, unpadded, with h_proto in big-endian order. */
struct ethhdr {
	unsigned char	h_dest[ETH_ALEN];
	unsigned char	h_source[ETH_ALEN];
	__be16		h_proto;
} __attribute__((packed));

#endif
