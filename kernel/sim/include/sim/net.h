/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Test controls of the networking stand-in: simulated CPUs, per-CPU
 * memory, the random source, the lock trace, namespaces, the rtnetlink front door and the socket-buffer counters.
 * Usable from C and C++; it names kernel records only as pointers.
 */
#ifndef _SIM_NET_H
#define _SIM_NET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct net;
struct net_device;

/* The calling thread runs as this CPU from now on (0 .. NR_CPUS - 1). */
void sim_cpu_set(unsigned int cpu);
unsigned int sim_cpu_count(void);

/*
 * Fault points (see sim_fault_set() in <sim/sim.h>):
 *   "__alloc_percpu_gfp"  a per-CPU allocation returns NULL;
 *   "register_netdevice"  registration fails with the error given after
 *                         ndo_init succeeded, so ndo_uninit runs.
 */

/* rcu_read_lock_bh() sections the calling thread is in. */
int sim_rcu_bh_depth(void);

/* Per-CPU allocations made and not yet freed. */
long sim_percpu_live(void);
/* Arguments of the last per-CPU allocation. */
struct sim_percpu_request {
	size_t size;
	size_t align;
	unsigned int gfp;
};
struct sim_percpu_request sim_percpu_last_request(void);

/* get_random_bytes() yields this byte over and over; -1 restores real randomness. */
void sim_random_fill(int byte);

/*
 * Lock trace: taking and releasing pernet_ops_rwsem and the RTNL mutex,
 * link kinds registered and removed, devices registered and removed, in
 * the order they happened, as space-separated words such as
 * "down_write:pernet_ops_rwsem rtnl_lock link_register:dummy
 * register:dummy0 rtnl_unlock up_write:pernet_ops_rwsem".
 */
void sim_lock_trace_clear(void);
const char *sim_lock_trace(void);
/* Calls that needed the RTNL mutex (or pernet_ops_rwsem) and ran without it,
 * and locks taken in the wrong order (RTNL before pernet_ops_rwsem). */
unsigned long sim_lock_violations(void);

/* Devices allocated and not yet freed. */
long sim_netdev_live(void);
unsigned long sim_cond_resched_calls(void);

/* Whether a link kind of this name is registered. */
int sim_rtnl_link_kind_registered(const char *kind);

/* Network namespaces besides init_net. */
struct net *sim_net_create(const char *name);
/* Deletes the namespace's devices the way the kernel does when the last
 * process leaves it, then the namespace. */
void sim_net_destroy(struct net *net);
unsigned int sim_net_dev_count(const struct net *net);

/*
 * The rtnetlink front door: carries out one netlink request (RTM_NEWLINK,
 * RTM_SETLINK, RTM_DELLINK) in net as the kernel would for a socket of
 * that namespace, and returns the error code of its acknowledgement.
 */
int sim_rtnetlink(struct net *net, const void *msg, size_t len);
/* The message a handler left for the last failed request, or "". */
const char *sim_rtnetlink_errmsg(void);
/* The module name the last request asked for ("" if none). */
const char *sim_rtnetlink_module_request(void);

/* How socket buffers ended and what the transmit time-stamp hooks did,
 * summed over all CPUs. */
struct sim_skb_counts {
	uint64_t consumed;
	uint64_t dropped;
	uint64_t clone_tx_timestamp;
	uint64_t sw_tstamps;
	uint64_t hw_tstamps;
};
void sim_skb_counts_read(struct sim_skb_counts *out);
void sim_skb_counts_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* _SIM_NET_H */
