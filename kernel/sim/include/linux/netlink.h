/* SPDX-License-Identifier: GPL-2.0 */
#ifndef __LINUX_NETLINK_H
#define __LINUX_NETLINK_H

#include <uapi/linux/netlink.h>

/* Where a handler leaves a reason for a failed request. */
struct netlink_ext_ack {
	const char *_msg;
	const struct nlattr *bad_attr;
};

#define NL_SET_ERR_MSG(extack, msg) do {		\
	struct netlink_ext_ack *__extack = (extack);	\
	if (__extack)					\
		__extack->_msg = (msg);			\
} while (0)

#define NL_SET_ERR_MSG_MOD(extack, msg)	NL_SET_ERR_MSG(extack, KBUILD_MODNAME ": " msg)

#endif
