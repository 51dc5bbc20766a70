/* SPDX-License-Identifier: GPL-2.0 */
#ifndef _LINUX_SOCKET_H
#define _LINUX_SOCKET_H

/* Defines the generic 16-byte socket address, family first, and three family numbers. */
typedef unsigned short sa_family_t;

struct sockaddr {
	sa_family_t	sa_family;
	char		sa_data[14];
};

#define AF_UNSPEC	0
#define AF_NETLINK	16
#define AF_PACKET	17

#endif
