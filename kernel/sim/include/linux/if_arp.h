/* SPDX-License-Identifier: GPL-2.0 */
#ifndef _LINUX_IF_ARP_H
#define _LINUX_IF_ARP_H

#include <uapi/linux/if_arp.h>

#endif
