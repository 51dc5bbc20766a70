/*
 * Network devices: the RTNL mutex and the lock trace, namespaces,
 * allocation, naming and registration, the generic change paths,
 * transmit and statistics.
 */
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/bug.h>
#include <linux/etherdevice.h>
#include <linux/kernel.h>
#include <linux/netdevice.h>
#include <linux/rcupdate.h>
#include <linux/rtnetlink.h>
#include <linux/slab.h>
#include <net/net_namespace.h>
#include <net/rtnetlink.h>
#include <sim/net.h>
#include <sim/sim.h>

#include "sim_internal.h"
#include "net_internal.h"

/* ---- Locks and the lock trace ---- */

static DEFINE_MUTEX(rtnl_mutex);
/* Outer lock to RTNL: namespace creation and removal take this one first, then rtnl_mutex. */
DECLARE_RWSEM(pernet_ops_rwsem);

/* Running text of lock operations and of devices registered, moved and unregistered, in the order
   they happened. */
static struct sim_trace trace = SIM_TRACE_INIT;
static unsigned long violations;

/* Adds "op" or "op:name", such as "rtnl_lock" or "register:eth0". */
void sim_trace_lock(const char *op, const char *name)
{
	sim_trace_add(&trace, "%s%s%s", op, name ? ":" : "", name ? name : "");
}

/* Resets the violation count along with the text, so both describe the same stretch of time. */
void sim_lock_trace_clear(void)
{
	sim_trace_clear(&trace);
	__atomic_store_n(&violations, 0, __ATOMIC_SEQ_CST);
}

const char *sim_lock_trace(void)
{
	return sim_trace_text(&trace);
}

unsigned long sim_lock_violations(void)
{
	return __atomic_load_n(&violations, __ATOMIC_SEQ_CST);
}

/* Counts the violation and logs it, then returns, so callers carry on or back out by themselves.
   Text beyond 255 characters is cut off. */
void sim_lock_violation(const char *fmt, ...)
{
	char buf[256];
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	__atomic_add_fetch(&violations, 1, __ATOMIC_SEQ_CST);
	WARN(1, "locking rule broken: %s\n", buf);
}

/* Must run before sem is taken. A task that holds RTNL and waits for this semaphore can deadlock
   with sim_net_create(), which holds the semaphore and waits for RTNL. */
void sim_check_order_before_rwsem(struct rw_semaphore *sem)
{
	if (sem == &pernet_ops_rwsem && mutex_held_by_current(&rtnl_mutex))
		sim_lock_violation("pernet_ops_rwsem taken while RTNL is held");
}

void rtnl_lock(void)
{
	mutex_lock(&rtnl_mutex);
	/* Logged after the lock is obtained, and in rtnl_unlock() before it is released, so the
	   entries of different tasks appear in the order they owned RTNL. */
	sim_trace_lock("rtnl_lock", NULL);
}

int rtnl_trylock(void)
{
	if (!mutex_trylock(&rtnl_mutex))
		return 0;
	/* A successful try is logged just like rtnl_lock(); a failed one leaves no entry. */
	sim_trace_lock("rtnl_lock", NULL);
	return 1;
}

void rtnl_unlock(void)
{
	/* The mutex is left alone here, as unlocking it would take it away from the task that does
	   hold it. */
	if (!mutex_held_by_current(&rtnl_mutex)) {
		sim_lock_violation("RTNL released by a task not holding it");
		return;
	}
	sim_trace_lock("rtnl_unlock", NULL);
	mutex_unlock(&rtnl_mutex);
}

/* True whichever task holds the mutex; lockdep_rtnl_is_held() asks about the calling task only. */
int rtnl_is_locked(void)
{
	return mutex_is_locked(&rtnl_mutex);
}

bool lockdep_rtnl_is_held(void)
{
	return mutex_held_by_current(&rtnl_mutex);
}

void __sim_assert_rtnl(const char *file, int line)
{
	/* Only reports: the caller continues even when the check fails. */
	if (!mutex_held_by_current(&rtnl_mutex))
		sim_lock_violation("RTNL: assertion failed at %s:%d", file, line);
}

/* ---- Namespaces ---- */

LIST_HEAD(net_namespace_list);

/* Static, so sim_net_destroy() leaves it alone. Its hash tables don't exist until the first device
   is listed. */
struct net init_net = {
	.dev_base_head = LIST_HEAD_INIT(init_net.dev_base_head),
	.name = "init_net",
};

/* Runs before main(), so the namespace list holds init_net from the start. */
static void __attribute__((constructor)) net_ns_init(void)
{
	list_add_tail(&init_net.list, &net_namespace_list);
}

struct net *sim_net_create(const char *name)
{
	/* Zeroed memory means a hash size of 0, which lookups take as "no devices yet". */
	struct net *net = sim_xcalloc(1, sizeof(*net));

	INIT_LIST_HEAD(&net->dev_base_head);
	net->name = sim_xstrdup(name ? name : "net");
	down_write(&pernet_ops_rwsem);
	rtnl_lock();
	list_add_tail(&net->list, &net_namespace_list);
	rtnl_unlock();
	up_write(&pernet_ops_rwsem);
	return net;
}

/*
 * As the kernel does when a namespace dies: devices of a link kind are
 * deleted, any other device goes back to init_net.
 */
void sim_net_destroy(struct net *net)
{
	struct net_device *dev, *tmp;
	LIST_HEAD(dev_kill_list);

	if (!net || net == &init_net)
		return;
	down_read(&pernet_ops_rwsem);
	rtnl_lock();
	/* The safe walk is needed because a device moved to init_net leaves this list at once. */
	for_each_netdev_safe(net, dev, tmp) {
		/* A kind's own dellink is preferred over plain queueing. Devices without a kind move to
		   init_net, keeping their name unless it is taken there, and are unregistered if the move
		   fails. */
		const struct rtnl_link_ops *ops = dev->rtnl_link_ops;

		if (ops && ops->dellink)
			ops->dellink(dev, &dev_kill_list);
		else if (ops)
			unregister_netdevice_queue(dev, &dev_kill_list);
		else if (dev_change_net_namespace(dev, &init_net, "dev%d"))
			unregister_netdevice_queue(dev, &dev_kill_list);
	}
	/* Has to finish before the tables are freed, as unlisting a device writes into its hash
	   buckets. */
	unregister_netdevice_many(&dev_kill_list);
	list_del(&net->list);
	rtnl_unlock();
	up_read(&pernet_ops_rwsem);
	free(net->dev_name_head);
	free(net->dev_index_head);
	/* The copy made by sim_net_create(); the cast only drops const. */
	free((void *)net->name);
	free(net);
}

unsigned int sim_net_dev_count(const struct net *net)
{
	return net->dev_count;
}

/* ---- Names ---- */

bool dev_valid_name(const char *name)
{
	if (*name == '\0')
		return false;
	/* A name needs room for its NUL within IFNAMSIZ, which leaves 15 characters. */
	if (strnlen(name, IFNAMSIZ) == IFNAMSIZ)
		return false;
	if (!strcmp(name, ".") || !strcmp(name, ".."))
		return false;
	for (; *name; name++) {
		/* The range from tab to carriage return plus the space covers ASCII white space. A percent
		   sign is allowed, as patterns such as "eth%d" are checked here too. */
		if (*name == '/' || *name == ':' || *name == ' ' ||
		    (*name >= '\t' && *name <= '\r'))
			return false;
	}
	return true;
}

/* Callers must make sure the tables exist: a size of 0 would turn the mask below into all ones. */
static unsigned int name_hash(const struct net *net, const char *name)
{
	unsigned int h = 2166136261u;
	size_t i;

	for (i = 0; i < IFNAMSIZ && name[i]; i++)
		h = (h ^ (unsigned char)name[i]) * 16777619u;
	/* Folds high bits into the low ones, as the mask keeps only the low bits. */
	h ^= h >> 15;
	/* Masking works as a remainder only for a power of two. The tables start at NETDEV_HASHENTRIES
	   and double, so that constant has to be one. */
	return h & (net->dev_hash_size - 1);
}

/* Indexes are handed out in sequence, so they spread evenly without mixing; with 256 buckets, 1
   and 257 share one. */
static unsigned int index_hash(const struct net *net, int ifindex)
{
	return (unsigned int)ifindex & (net->dev_hash_size - 1);
}

struct net_device *__dev_get_by_name(struct net *net, const char *name)
{
	struct net_device *dev;

	/* The tables are made with the first device; before that there is no bucket to look in. */
	if (!net->dev_hash_size)
		return NULL;
	/* No reference is taken on the device that is returned. */
	for (dev = net->dev_name_head[name_hash(net, name)]; dev; dev = dev->name_hlist)
		if (!strncmp(dev->name, name, IFNAMSIZ))
			return dev;
	return NULL;
}

struct net_device *__dev_get_by_index(struct net *net, int ifindex)
{
	struct net_device *dev;

	if (!net->dev_hash_size)
		return NULL;
	for (dev = net->dev_index_head[index_hash(net, ifindex)]; dev; dev = dev->index_hlist)
		if (dev->ifindex == ifindex)
			return dev;
	return NULL;
}

/* The unit to start from for pattern: 0 unless one was recorded. */
static int name_hint(struct net *net, const char *pattern)
{
	unsigned int i;

	for (i = 0; i < net->name_hints_used; i++)
		if (!strncmp(net->name_hints[i].pattern, pattern, IFNAMSIZ))
			return net->name_hints[i].unit;
	return 0;
}

static void name_hint_set(struct net *net, const char *pattern, int unit)
{
	unsigned int i;

	/* Ends at the pattern's own slot if it has one, which is then overwritten; otherwise at the
	   first unused slot, or past the end when the table is full. */
	for (i = 0; i < net->name_hints_used; i++)
		if (!strncmp(net->name_hints[i].pattern, pattern, IFNAMSIZ))
			break;
	if (i == ARRAY_SIZE(net->name_hints))
		i = 0;	/* forget the oldest: it only costs a longer search */
	else if (i == net->name_hints_used)
		net->name_hints_used++;
	strscpy(net->name_hints[i].pattern, pattern, sizeof(net->name_hints[i].pattern));
	net->name_hints[i].unit = unit;
}

/* Units run from 0 to 32767. */
#define MAX_NAME_UNITS	32768

/*
 * A pattern with one "%d" gets the lowest unit number that no device of
 * the namespace uses; a plain name must be free. The search starts where
 * the last one for the pattern ended (units below it are all taken while
 * no device leaves the namespace), so making n devices costs O(n), not
 * O(n^2), and a pattern whose 32768 units are all taken fails at once.
 */
static int __dev_alloc_name(struct net *net, const char *pattern, char *res)
{
	/* The result is the unit chosen, 0 for a plain name, or a negative error. As unit 0 is also 0,
	   callers can only test for a value below 0. */
	char buf[IFNAMSIZ];
	const char *p;
	int i;

	if (!dev_valid_name(pattern))
		return -EINVAL;
	p = strchr(pattern, '%');
	if (!p) {
		if (__dev_get_by_name(net, pattern))
			return -EEXIST;
		strscpy(res, pattern, IFNAMSIZ);
		return 0;
	}
	/* Only one "%d" is allowed: the pattern is a format string. */
	if (p[1] != 'd' || strchr(p + 2, '%'))
		return -EINVAL;
	/* With veth0 and veth1 in use and no hint, "veth%d" tries 0 and 1 and returns 2. */
	for (i = name_hint(net, pattern); i < MAX_NAME_UNITS; i++) {
		/* snprintf() returns the full length even when it cuts the text. A 13-character prefix
		   fits up to unit 99; unit 100 needs 16 characters and fails. */
		if (snprintf(buf, IFNAMSIZ, pattern, i) >= IFNAMSIZ)
			return -ENFILE;
		if (!__dev_get_by_name(net, buf)) {
			/* Not i + 1: the device may yet fail to register. */
			name_hint_set(net, pattern, i);
			strscpy(res, buf, IFNAMSIZ);
			return i;
		}
	}
	/* Recording the limit makes the next call skip the loop, until a device leaves and the hints
	   are dropped. */
	name_hint_set(net, pattern, MAX_NAME_UNITS);
	return -ENFILE;
}

int dev_alloc_name(struct net_device *dev, const char *name)
{
	char buf[IFNAMSIZ];
	int ret;

	/* Goes through a separate buffer because name may be dev->name itself, as in
	   register_netdevice(). On failure dev->name is unchanged. */
	ret = __dev_alloc_name(dev_net(dev), name, buf);
	if (ret >= 0)
		strscpy(dev->name, buf, IFNAMSIZ);
	return ret;
}

/* ---- Allocation and registration ---- */

static long netdev_live;

/* Counts devices allocated and not yet freed, registered or not. */
long sim_netdev_live(void)
{
	return __atomic_load_n(&netdev_live, __ATOMIC_SEQ_CST);
}

/* The name may be a pattern such as "eth%d"; it is stored as given and becomes a real name at
   registration. The device belongs to the caller, who frees it with free_netdev() unless
   needs_free_netdev is set. */
struct net_device *alloc_netdev_mqs(int sizeof_priv, const char *name,
				    unsigned char name_assign_type,
				    void (*setup)(struct net_device *),
				    unsigned int txqs, unsigned int rxqs)
{
	struct net_device *dev;
	size_t alloc_size;

	if (strnlen(name, IFNAMSIZ) >= IFNAMSIZ || sizeof_priv < 0) {
		WARN(1, "alloc_netdev_mqs: bad name or private size\n");
		return NULL;
	}
	if (txqs < 1 || rxqs < 1) {
		pr_err("alloc_netdev: Unable to allocate device with zero queues\n");
		return NULL;
	}
	/* The private area follows the struct in the same block, and the rounding aligns its start to
	   NETDEV_ALIGN. */
	alloc_size = ALIGN(sizeof(struct net_device), NETDEV_ALIGN) + (size_t)sizeof_priv;
	dev = kzalloc(alloc_size, GFP_KERNEL);
	if (!dev)
		return NULL;
	__atomic_add_fetch(&netdev_live, 1, __ATOMIC_SEQ_CST);

	dev->__priv_size = (size_t)sizeof_priv;
	dev->dev_addr = dev->__dev_addr;
	INIT_LIST_HEAD(&dev->dev_list);
	INIT_LIST_HEAD(&dev->unreg_list);
	spin_lock_init(&dev->tx_global_lock);
	dev_net_set(dev, &init_net);
	dev->gflags = 0;
	dev->group = INIT_NETDEV_GROUP;
	dev->priv_flags = IFF_XMIT_DST_RELEASE | IFF_XMIT_DST_RELEASE_PERM;
	dev->reg_state = NETREG_UNINITIALIZED;

	/* Runs after the defaults above, so it can override them, and before the queue counts and the
	   name, which always come from the arguments. */
	setup(dev);

	/* A length still 0 after setup means the device wants no queue. The flag records that, and the
	   length gets a usable default. */
	if (!dev->tx_queue_len) {
		dev->priv_flags |= IFF_NO_QUEUE;
		dev->tx_queue_len = DEFAULT_TX_QUEUE_LEN;
	}
	dev->num_tx_queues = txqs;
	dev->real_num_tx_queues = txqs;
	dev->num_rx_queues = rxqs;
	dev->real_num_rx_queues = rxqs;
	strscpy(dev->name, name, IFNAMSIZ);
	dev->name_assign_type = name_assign_type;
	return dev;
}

void free_netdev(struct net_device *dev)
{
	if (!dev)
		return;
	/* In any other state the device may still be linked into its namespace, and freeing it would
	   leave dangling pointers there. */
	if (dev->reg_state != NETREG_UNINITIALIZED &&
	    dev->reg_state != NETREG_UNREGISTERED) {
		WARN(1, "free_netdev: %s is still registered\n", dev->name);
		return;
	}
	dev->reg_state = NETREG_RELEASED;
	__atomic_sub_fetch(&netdev_live, 1, __ATOMIC_SEQ_CST);
	kfree(dev);
}

static void hash_add(struct net *net, struct net_device *dev)
{
	/* Each device stores the address of the pointer that leads to it, either the bucket head or
	   the previous device's link, so unlist_netdevice() can remove it without walking the chain. */
	struct net_device **name_head = &net->dev_name_head[name_hash(net, dev->name)];
	struct net_device **index_head = &net->dev_index_head[index_hash(net, dev->ifindex)];

	dev->name_hlist = *name_head;
	/* The old first device is now reached through the new one's link, so its back pointer has to
	   move there. */
	if (*name_head)
		(*name_head)->name_pprev = &dev->name_hlist;
	*name_head = dev;
	dev->name_pprev = name_head;
	dev->index_hlist = *index_head;
	if (*index_head)
		(*index_head)->index_pprev = &dev->index_hlist;
	*index_head = dev;
	dev->index_pprev = index_head;
}

/* Makes (or doubles) the tables and puts every device of net back in. */
static void hash_resize(struct net *net, unsigned int size)
{
	struct net_device *dev;

	/* Only the bucket arrays are freed. The old links inside the devices need no cleanup, as
	   hash_add() overwrites them. */
	free(net->dev_name_head);
	free(net->dev_index_head);
	net->dev_name_head = sim_xcalloc(size, sizeof(*net->dev_name_head));
	net->dev_index_head = sim_xcalloc(size, sizeof(*net->dev_index_head));
	/* Must be set before the devices go back in, as both hash functions mask with it. */
	net->dev_hash_size = size;
	list_for_each_entry(dev, &net->dev_base_head, dev_list)
		hash_add(net, dev);
}

static void list_netdevice(struct net_device *dev)
{
	struct net *net = dev_net(dev);

	/* Keeps the tables at most half full: with 256 buckets the 129th device gives 2 * 129 = 258
	   and doubles them. The resize comes before the device joins the list, or it would be hashed
	   twice. */
	if (!net->dev_hash_size)
		hash_resize(net, NETDEV_HASHENTRIES);
	else if (2 * (net->dev_count + 1) > net->dev_hash_size)
		hash_resize(net, 2 * net->dev_hash_size);
	list_add_tail(&dev->dev_list, &net->dev_base_head);
	hash_add(net, dev);
	net->dev_count++;
}

static void unlist_netdevice(struct net_device *dev)
{
	/* Works on the namespace the device is in now, so a move must call this before dev_net_set(). */
	struct net *net = dev_net(dev);

	list_del_init(&dev->dev_list);
	/* Cleared back pointers mean the device is in no bucket. */
	if (dev->name_pprev) {
		*dev->name_pprev = dev->name_hlist;
		if (dev->name_hlist)
			dev->name_hlist->name_pprev = dev->name_pprev;
		dev->name_pprev = NULL;
		dev->name_hlist = NULL;
	}
	if (dev->index_pprev) {
		*dev->index_pprev = dev->index_hlist;
		if (dev->index_hlist)
			dev->index_hlist->index_pprev = dev->index_pprev;
		dev->index_pprev = NULL;
		dev->index_hlist = NULL;
	}
	/* A unit is free again: every search starts from 0. */
	net->name_hints_used = 0;
	net->dev_count--;
}

static int dev_index_reserve(struct net *net)
{
	/* Continues from the last index handed out, so a freed index is not used again until the count
	   wraps: after 5, the next is 6 even if 3 is free. */
	do {
		/* 1 to INT_MAX, round again: no signed overflow on the way. */
		net->ifindex = net->ifindex <= 0 || net->ifindex == INT_MAX ? 1 : net->ifindex + 1;
	} while (__dev_get_by_index(net, net->ifindex));
	return net->ifindex;
}

int register_netdevice(struct net_device *dev)
{
	struct net *net = dev_net(dev);
	int ret;

	ASSERT_RTNL();
	/* A device can't be registered again after it was unregistered, either: its state never
	   returns to UNINITIALIZED. */
	if (dev->reg_state != NETREG_UNINITIALIZED) {
		WARN(1, "register_netdevice: %s registered twice\n", dev->name);
		return -EINVAL;
	}

	/* Turns a pattern into a real name, or checks that a plain one is free, before ndo_init runs,
	   so the driver sees the final name. */
	ret = dev_alloc_name(dev, dev->name);
	if (ret < 0)
		return ret;

	if (dev->netdev_ops && dev->netdev_ops->ndo_init) {
		ret = dev->netdev_ops->ndo_init(dev);
		/* Neither ndo_uninit nor the destructor runs here, so a failing ndo_init must undo its own
		   work. */
		if (ret) {
			/* Callers look for negative errors, so a positive result is turned into one. */
			if (ret > 0)
				ret = -EIO;
			return ret;
		}
	}

	/* A failure at this point comes after ndo_init succeeded, so it has to go through the
	   unwinding below. */
	ret = sim_fault_hit("register_netdevice");
	if (ret)
		goto err_uninit;

	/* Taken after the last step that can fail, so a failed registration uses up no index. */
	dev->ifindex = dev_index_reserve(net);
	dev->wanted_features = dev->features & dev->hw_features;
	/* Only an address the device came with counts as its permanent one, not a random or assigned
	   one. */
	if (dev->addr_assign_type == NET_ADDR_PERM)
		memcpy(dev->perm_addr, dev->dev_addr, dev->addr_len);

	/* Presence and state are set before list_netdevice() makes the device visible to lookups. */
	__atomic_or_fetch(&dev->state, 1UL << __LINK_STATE_PRESENT, __ATOMIC_SEQ_CST);
	dev->reg_state = NETREG_REGISTERED;
	list_netdevice(dev);
	sim_trace_lock("register", dev->name);
	return 0;

err_uninit:
	/* The state is still UNINITIALIZED, so the caller keeps the device and can pass it to
	   free_netdev(); needs_free_netdev has no effect on this path. */
	if (dev->netdev_ops && dev->netdev_ops->ndo_uninit)
		dev->netdev_ops->ndo_uninit(dev);
	if (dev->priv_destructor)
		dev->priv_destructor(dev);
	return ret;
}

int register_netdev(struct net_device *dev)
{
	int err;

	/* Takes RTNL itself; a caller that already holds it must use register_netdevice(). */
	rtnl_lock();
	err = register_netdevice(dev);
	rtnl_unlock();
	return err;
}

void unregister_netdevice_queue(struct net_device *dev, struct list_head *head)
{
	ASSERT_RTNL();
	if (head) {
		/* Only queues the device: it stays registered until the caller passes the list to
		   unregister_netdevice_many(). Moving rather than adding lets a device already queued be
		   queued again. */
		list_move_tail(&dev->unreg_list, head);
	} else {
		LIST_HEAD(single);

		list_add(&dev->unreg_list, &single);
		unregister_netdevice_many(&single);
	}
}

/* Works in two passes: every device of the batch is closed before the first one is unlisted, so an
   ndo_uninit in the second pass finds the others already down. */
void unregister_netdevice_many(struct list_head *head)
{
	struct net_device *dev, *tmp;

	ASSERT_RTNL();
	/* Each pass fetches the next device while working on this one: with
	 * tens of thousands of them the walk would otherwise wait on memory
	 * at every step. */
	list_for_each_entry(dev, head, unreg_list) {
		__builtin_prefetch(list_next_entry(dev, unreg_list));
		/* Such a device is skipped here, and the second pass just takes it off the list, as its
		   state is not UNREGISTERING. */
		if (dev->reg_state != NETREG_REGISTERED) {
			WARN(1, "unregister: %s is not registered\n", dev->name);
			continue;
		}
		dev_close(dev);
		dev->reg_state = NETREG_UNREGISTERING;
	}
	/* The next device is fetched beforehand, as free_netdev() may release this one. */
	list_for_each_entry_safe(dev, tmp, head, unreg_list) {
		__builtin_prefetch(list_next_entry(tmp, unreg_list));
		list_del_init(&dev->unreg_list);
		if (dev->reg_state != NETREG_UNREGISTERING)
			continue;
		sim_trace_lock("unregister", dev->name);
		/* Comes before ndo_uninit, so lookups no longer find a device that is being taken apart. */
		unlist_netdevice(dev);
		__atomic_and_fetch(&dev->state, ~(1UL << __LINK_STATE_PRESENT),
				   __ATOMIC_SEQ_CST);
		if (dev->netdev_ops && dev->netdev_ops->ndo_uninit)
			dev->netdev_ops->ndo_uninit(dev);
		/* Must come before free_netdev(), which refuses a device in the UNREGISTERING state. */
		dev->reg_state = NETREG_UNREGISTERED;
		/* What netdev_run_todo() does once the last reference is gone. */
		if (dev->priv_destructor)
			dev->priv_destructor(dev);
		/* Without this flag the owner frees the device after unregistering it. */
		if (dev->needs_free_netdev)
			free_netdev(dev);
	}
	INIT_LIST_HEAD(head);
}

void unregister_netdev(struct net_device *dev)
{
	rtnl_lock();
	unregister_netdevice(dev);
	rtnl_unlock();
}

/* ---- Generic change paths ---- */

static void dev_set_rx_mode(struct net_device *dev)
{
	if (dev->netdev_ops->ndo_set_rx_mode)
		dev->netdev_ops->ndo_set_rx_mode(dev);
}

int dev_open(struct net_device *dev, struct netlink_ext_ack *extack)
{
	const struct net_device_ops *ops = dev->netdev_ops;
	int ret = 0;

	ASSERT_RTNL();
	/* Opening a device that is up succeeds without calling the driver again. */
	if (dev->flags & IFF_UP)
		return 0;
	if (!netif_device_present(dev))
		return -ENODEV;
	/* The address is checked first, so ndo_open doesn't run with one the driver rejects. */
	if (ops->ndo_validate_addr)
		ret = ops->ndo_validate_addr(dev);
	if (!ret && ops->ndo_open)
		ret = ops->ndo_open(dev);
	if (ret) {
		NL_SET_ERR_MSG(extack, "device refused to open");
		return ret;
	}
	/* Set only after ndo_open succeeded; until then dev_queue_xmit() sees the device as not
	   running and drops packets. */
	__atomic_or_fetch(&dev->state, 1UL << __LINK_STATE_START, __ATOMIC_SEQ_CST);
	dev->flags |= IFF_UP;
	dev_set_rx_mode(dev);
	return 0;
}

void dev_close(struct net_device *dev)
{
	const struct net_device_ops *ops = dev->netdev_ops;

	ASSERT_RTNL();
	if (!(dev->flags & IFF_UP))
		return;
	/* Cleared before ndo_stop, so new transmits are refused before the driver starts to shut down.
	   IFF_UP stays set until the driver has finished. */
	__atomic_and_fetch(&dev->state, ~(1UL << __LINK_STATE_START), __ATOMIC_SEQ_CST);
	if (ops->ndo_stop)
		ops->ndo_stop(dev);
	dev->flags &= ~IFF_UP;
}

/* Only IFF_UP and IFF_PROMISC/IFF_ALLMULTI-free flag bits are changed here. */
int dev_change_flags(struct net_device *dev, unsigned int flags,
		     struct netlink_ext_ack *extack)
{
	unsigned int changeable = IFF_DEBUG | IFF_NOTRAILERS | IFF_NOARP |
				  IFF_DYNAMIC | IFF_MULTICAST | IFF_PORTSEL |
				  IFF_AUTOMEDIA;
	unsigned int old = dev->flags;
	int ret = 0;

	ASSERT_RTNL();
	/* Bits outside the mask are ignored without an error: asking for IFF_BROADCAST, for instance,
	   changes nothing. */
	dev->flags = (dev->flags & ~changeable) | (flags & changeable);
	/* The exclusive or leaves IFF_UP set only if the request differs from the present state. If
	   opening fails, the flag changes made above remain. */
	if ((old ^ flags) & IFF_UP) {
		if (flags & IFF_UP)
			ret = dev_open(dev, extack);
		else
			dev_close(dev);
	}
	if ((old ^ dev->flags) & IFF_MULTICAST)
		dev_set_rx_mode(dev);
	return ret;
}

int dev_validate_mtu(struct net_device *dev, int new_mtu,
		     struct netlink_ext_ack *extack)
{
	/* Negative values are tested first, as the cast would turn -1 into a huge number that passes
	   the minimum. */
	if (new_mtu < 0 || (unsigned int)new_mtu < dev->min_mtu) {
		NL_SET_ERR_MSG(extack, "mtu less than device minimum");
		return -EINVAL;
	}
	/* A maximum of 0 means no upper bound. */
	if (dev->max_mtu > 0 && (unsigned int)new_mtu > dev->max_mtu) {
		NL_SET_ERR_MSG(extack, "mtu greater than device maximum");
		return -EINVAL;
	}
	return 0;
}

int dev_set_mtu_ext(struct net_device *dev, int new_mtu,
		    struct netlink_ext_ack *extack)
{
	int err;

	/* An unchanged value succeeds before the limits are looked at. */
	if ((unsigned int)new_mtu == dev->mtu)
		return 0;
	err = dev_validate_mtu(dev, new_mtu, extack);
	if (err)
		return err;
	if (!netif_device_present(dev))
		return -ENODEV;
	/* A driver with this hook has to store the new value in dev->mtu itself. */
	if (dev->netdev_ops->ndo_change_mtu)
		return dev->netdev_ops->ndo_change_mtu(dev, new_mtu);
	/* Marks a single whole store, for readers that look at the MTU without a lock. */
	WRITE_ONCE(dev->mtu, (unsigned int)new_mtu);
	return 0;
}

int dev_set_mtu(struct net_device *dev, int new_mtu)
{
	return dev_set_mtu_ext(dev, new_mtu, NULL);
}

int dev_set_mac_address(struct net_device *dev, struct sockaddr *sa,
			struct netlink_ext_ack *extack)
{
	const struct net_device_ops *ops = dev->netdev_ops;
	int err;

	ASSERT_RTNL();
	if (!ops->ndo_set_mac_address)
		return -EOPNOTSUPP;
	/* For a link-layer address the family field carries the ARPHRD type, so an Ethernet device
	   accepts only ARPHRD_ETHER. */
	if (sa->sa_family != dev->type)
		return -EINVAL;
	if (!netif_device_present(dev))
		return -ENODEV;
	err = ops->ndo_set_mac_address(dev, sa);
	if (err) {
		NL_SET_ERR_MSG(extack, "device refused the address");
		return err;
	}
	/* Recorded only after the driver accepted the address, and marks it as set by request rather
	   than built in. */
	dev->addr_assign_type = NET_ADDR_SET;
	return 0;
}

void dev_addr_mod(struct net_device *dev, unsigned int offset,
		  const void *addr, size_t len)
{
	/* Subtracting avoids an overflow in offset + len, and the first test keeps the difference from
	   wrapping. With 32 bytes in all, 2 bytes at offset 30 fit and 3 don't. */
	if (offset > MAX_ADDR_LEN || len > MAX_ADDR_LEN - offset) {
		WARN(1, "dev_addr_mod: %zu bytes at %u do not fit\n", len, offset);
		return;
	}
	memcpy(dev->__dev_addr + offset, addr, len);
}

int dev_change_carrier(struct net_device *dev, bool new_carrier)
{
	const struct net_device_ops *ops = dev->netdev_ops;

	ASSERT_RTNL();
	if (!ops->ndo_change_carrier)
		return -EOPNOTSUPP;
	if (!netif_device_present(dev))
		return -ENODEV;
	return ops->ndo_change_carrier(dev, new_carrier);
}

void netif_carrier_on(struct net_device *dev)
{
	/* The old state is returned by the same atomic step, so of two calls at once only the one that
	   really cleared the bit counts a change. */
	if (__atomic_fetch_and(&dev->state, ~(1UL << __LINK_STATE_NOCARRIER),
			       __ATOMIC_SEQ_CST) & (1UL << __LINK_STATE_NOCARRIER)) {
		/* Changes made before registration set up the initial state and are not counted. */
		if (dev->reg_state == NETREG_UNINITIALIZED)
			return;
		__atomic_add_fetch(&dev->carrier_up_count.counter, 1, __ATOMIC_SEQ_CST);
	}
}

void netif_carrier_off(struct net_device *dev)
{
	/* The bit means "no carrier", so a new zeroed device starts with its carrier on. */
	if (!(__atomic_fetch_or(&dev->state, 1UL << __LINK_STATE_NOCARRIER,
				__ATOMIC_SEQ_CST) & (1UL << __LINK_STATE_NOCARRIER))) {
		if (dev->reg_state == NETREG_UNINITIALIZED)
			return;
		__atomic_add_fetch(&dev->carrier_down_count.counter, 1, __ATOMIC_SEQ_CST);
	}
}

int dev_change_net_namespace(struct net_device *dev, struct net *net,
			     const char *pat)
{
	char name[IFNAMSIZ];
	int err;

	ASSERT_RTNL();
	/* Tested before the namespaces are compared, so even a move to the present namespace fails for
	   such a device. */
	if (dev->features & NETIF_F_NETNS_LOCAL)
		return -EINVAL;
	if (dev->reg_state != NETREG_REGISTERED)
		return -EINVAL;
	if (net_eq(dev_net(dev), net))
		return 0;

	/* The new name is settled before anything is changed, so a failure up to here leaves the
	   device as it was. Without a pattern, a name in use gives -EEXIST. */
	strscpy(name, dev->name, IFNAMSIZ);
	if (__dev_get_by_name(net, dev->name)) {
		if (!pat)
			return -EEXIST;
		err = __dev_alloc_name(net, pat, name);
		if (err < 0)
			return err;
	}

	/* The device arrives closed and must be opened again in the new namespace. */
	dev_close(dev);
	unlist_netdevice(dev);
	dev_net_set(dev, net);
	strscpy(dev->name, name, IFNAMSIZ);
	/* The index is kept unless the new namespace already uses it. This has to precede
	   list_netdevice(), which hashes by index and name. */
	if (__dev_get_by_index(net, dev->ifindex))
		dev->ifindex = dev_index_reserve(net);
	list_netdevice(dev);
	sim_trace_lock("move", dev->name);
	return 0;
}

/* ---- Transmit and statistics ---- */

int dev_queue_xmit(struct sk_buff *skb)
{
	struct net_device *dev = skb->dev;
	netdev_tx_t rc;

	/* As the kernel's, the whole transmit runs in an RCU-bh read section. */
	rcu_read_lock_bh();
	/* The packet is consumed on this path as well, so the caller must not touch skb after the
	   call, whatever it returns. */
	if (!netif_running(dev)) {
		kfree_skb(skb);
		rc = -ENETDOWN;
		goto out;
	}
	/* Such drivers do their own transmit locking; for the others this lock lets only one CPU at a
	   time into ndo_start_xmit. */
	if (dev->features & NETIF_F_LLTX) {
		rc = dev->netdev_ops->ndo_start_xmit(skb, dev);
	} else {
		spin_lock(&dev->tx_global_lock);
		rc = dev->netdev_ops->ndo_start_xmit(skb, dev);
		spin_unlock(&dev->tx_global_lock);
	}
	/* No queue to put a busy packet back on: it is lost. */
	if (rc == NETDEV_TX_BUSY) {
		kfree_skb(skb);
		rc = -ENETDOWN;
	}
out:
	rcu_read_unlock_bh();
	return rc;
}

void dev_lstats_read(struct net_device *dev, u64 *packets, u64 *bytes)
{
	int cpu;

	*packets = 0;
	*bytes = 0;
	/* Each CPU has its own counters, so the totals are their sum, not a snapshot of one moment. */
	for_each_possible_cpu(cpu) {
		const struct pcpu_lstats *lstats = per_cpu_ptr(dev->lstats, cpu);
		u64 tpackets, tbytes;
		unsigned int start;

		/* Reads again if a writer changed the counters in between, so the packets and bytes of one
		   CPU belong together. */
		do {
			start = u64_stats_fetch_begin(&lstats->syncp);
			tpackets = u64_stats_read(&lstats->packets);
			tbytes = u64_stats_read(&lstats->bytes);
		} while (u64_stats_fetch_retry(&lstats->syncp, start));
		*packets += tpackets;
		*bytes += tbytes;
	}
}

struct rtnl_link_stats64 *dev_get_stats(struct net_device *dev,
					struct rtnl_link_stats64 *storage)
{
	/* A device without the hook reports zeros, and a driver need only fill in the fields it
	   counts. */
	memset(storage, 0, sizeof(*storage));
	if (dev->netdev_ops->ndo_get_stats64)
		dev->netdev_ops->ndo_get_stats64(dev, storage);
	return storage;
}

/* ---- ethtool ---- */

int ethtool_op_get_ts_info(struct net_device *dev, struct ethtool_ts_info *info)
{
	(void)dev;
	info->so_timestamping = SOF_TIMESTAMPING_TX_SOFTWARE |
				SOF_TIMESTAMPING_RX_SOFTWARE |
				SOF_TIMESTAMPING_SOFTWARE;
	/* A value of -1 means the device has no PTP hardware clock. */
	info->phc_index = -1;
	return 0;
}

u32 ethtool_op_get_link(struct net_device *dev)
{
	return netif_carrier_ok(dev) ? 1 : 0;
}

int __ethtool_get_ts_info(struct net_device *dev, struct ethtool_ts_info *info)
{
	const struct ethtool_ops *ops = dev->ethtool_ops;

	/* Cleared first, so a driver's hook only has to set what the device supports. */
	memset(info, 0, sizeof(*info));
	info->cmd = ETHTOOL_GET_TS_INFO;
	if (ops && ops->get_ts_info)
		return ops->get_ts_info(dev, info);
	/* Without a driver hook only receive stamps are claimed, as the stack takes those itself,
	   while transmit stamps need the driver's help. */
	info->so_timestamping = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE;
	info->phc_index = -1;
	return 0;
}

/* ---- Ethernet ---- */

void ether_setup(struct net_device *dev)
{
	dev->header_ops = NULL;
	dev->type = ARPHRD_ETHER;
	dev->hard_header_len = ETH_HLEN;
	dev->min_header_len = ETH_HLEN;
	dev->mtu = ETH_DATA_LEN;
	dev->min_mtu = ETH_MIN_MTU;
	/* Drivers that carry larger frames must raise this afterwards, or set it to 0 for no upper
	   limit. */
	dev->max_mtu = ETH_DATA_LEN;
	dev->addr_len = ETH_ALEN;
	/* Not 0, so alloc_netdev_mqs() doesn't mark the device as having no queue. */
	dev->tx_queue_len = DEFAULT_TX_QUEUE_LEN;
	/* Replaces the flags as a whole, while priv_flags below only gains a bit and keeps those set
	   at allocation. */
	dev->flags = IFF_BROADCAST | IFF_MULTICAST;
	dev->priv_flags |= IFF_TX_SKB_SHARING;
	eth_broadcast_addr(dev->broadcast);
}

int eth_prepare_mac_addr_change(struct net_device *dev, void *p)
{
	struct sockaddr *addr = p;

	/* A running device keeps its address unless its driver declares that it can change while up. */
	if (!(dev->priv_flags & IFF_LIVE_ADDR_CHANGE) && netif_running(dev))
		return -EBUSY;
	/* Rejects the all-zero address and multicast addresses, broadcast included. */
	if (!is_valid_ether_addr((const u8 *)addr->sa_data))
		return -EADDRNOTAVAIL;
	return 0;
}

/* Checks nothing itself; call it only after eth_prepare_mac_addr_change() returned 0. The split
   lets a driver do its own work between the two. */
void eth_commit_mac_addr_change(struct net_device *dev, void *p)
{
	struct sockaddr *addr = p;

	eth_hw_addr_set(dev, (const u8 *)addr->sa_data);
}

/* Fits ndo_set_mac_address for drivers with no hardware to update: it checks, then stores, and a
   failed check leaves the address unchanged. */
int eth_mac_addr(struct net_device *dev, void *p)
{
	int ret;

	ret = eth_prepare_mac_addr_change(dev, p);
	if (ret < 0)
		return ret;
	eth_commit_mac_addr_change(dev, p);
	return 0;
}

/* When used as ndo_validate_addr, it makes dev_open() fail until the device has a valid address. */
int eth_validate_addr(struct net_device *dev)
{
	if (!is_valid_ether_addr(dev->dev_addr))
		return -EADDRNOTAVAIL;
	return 0;
}
