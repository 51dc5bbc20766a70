/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The routing-netlink mutex. Its holder is recorded, so ASSERT_RTNL()
 * and the locked variants can check that the caller holds it; taking
 * and releasing it is also written to the lock trace (see <sim/net.h>).
 */
#ifndef __LINUX_RTNETLINK_H
#define __LINUX_RTNETLINK_H

#include <linux/bug.h>
#include <linux/mutex.h>
#include <linux/netdevice.h>
#include <uapi/linux/rtnetlink.h>

void rtnl_lock(void);
void rtnl_unlock(void);
int rtnl_trylock(void);
int rtnl_is_locked(void);
/* True when the calling thread holds the mutex. */
bool lockdep_rtnl_is_held(void);

void __sim_assert_rtnl(const char *file, int line);
#define ASSERT_RTNL()	__sim_assert_rtnl(__FILE__, __LINE__)

#endif
