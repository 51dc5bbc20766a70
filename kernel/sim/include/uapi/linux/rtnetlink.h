/* SPDX-License-Identifier: GPL-2.0 WITH Linux-syscall-note */
/* Routing netlink: link messages. */
#ifndef _UAPI_LINUX_RTNETLINK_H
#define _UAPI_LINUX_RTNETLINK_H

#include <linux/types.h>
#include <uapi/linux/netlink.h>
#include <uapi/linux/if_link.h>

enum {
	RTM_BASE	= 16,
	RTM_NEWLINK	= 16,
	RTM_DELLINK,
	RTM_GETLINK,
	RTM_SETLINK,
};

struct ifinfomsg {
	unsigned char	ifi_family;
	unsigned char	__ifi_pad;
	unsigned short	ifi_type;	/* ARPHRD_* */
	int		ifi_index;
	unsigned	ifi_flags;	/* IFF_* */
	unsigned	ifi_change;	/* IFF_* change mask */
};

#endif
