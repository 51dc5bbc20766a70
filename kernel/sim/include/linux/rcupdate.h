/* SPDX-License-Identifier: GPL-2.0 */
/*
 * RCU read sections, counted per thread (see <sim/net.h>). The _bh flavour
 * disables bottom halves as the kernel's does. Nothing is ever reclaimed
 * behind a reader: there is no grace period to wait for.
 */
#ifndef __LINUX_RCUPDATE_H
#define __LINUX_RCUPDATE_H

#include <linux/bottom_half.h>
#include <linux/compiler.h>

void rcu_read_lock(void);
void rcu_read_unlock(void);
void rcu_read_lock_bh(void);
void rcu_read_unlock_bh(void);

int rcu_read_lock_held(void);
/* As the kernel answers with lockdep: bottom halves or interrupts off. */
int rcu_read_lock_bh_held(void);

#define rcu_dereference(p)		(p)
#define rcu_dereference_bh(p)		(p)
#define rcu_access_pointer(p)		(p)

#endif
