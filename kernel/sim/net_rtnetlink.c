/*
 * Link kinds and the rtnetlink front door: RTM_NEWLINK, RTM_SETLINK and
 * RTM_DELLINK carried out as the kernel does for a socket's request.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <linux/etherdevice.h>
#include <linux/kernel.h>
#include <linux/netdevice.h>
#include <linux/rtnetlink.h>
#include <net/net_namespace.h>
#include <net/netlink.h>
#include <net/rtnetlink.h>
#include <sim/net.h>
#include <sim/sim.h>

#include "sim_internal.h"
#include "net_internal.h"

/* Requests enter through sim_rtnetlink(), which checks the header, parses the attributes into a
   table indexed by type and runs the handler for the message type with RTNL held. Creating a
   device looks up its kind in link_ops, lets the kind's callbacks validate and build it, then
   registers it. Changes to an existing device end in do_setlink(), and removal queues the device
   with rtnl_dellink_one() before unregister_netdevice_many() finishes the batch. RTNL guards
   link_ops, while errmsg and module_request keep the outcome of the latest request for reading
   afterwards. */
static LIST_HEAD(link_ops);

/* Takes no lock itself: the caller must hold RTNL, and the result is good only while the kind
   stays registered. */
static struct rtnl_link_ops *rtnl_link_ops_get(const char *kind)
{
	struct rtnl_link_ops *ops;

	list_for_each_entry(ops, &link_ops, list)
		if (!strcmp(ops->kind, kind))
			return ops;
	return NULL;
}

int sim_rtnl_link_kind_registered(const char *kind)
{
	int found;

	rtnl_lock();
	found = rtnl_link_ops_get(kind) != NULL;
	rtnl_unlock();
	return found;
}

int __rtnl_link_register(struct rtnl_link_ops *ops)
{
	ASSERT_RTNL();
	/* A kind's name is its key, so a second registration under the same string fails and leaves
	   the list as it was. */
	if (rtnl_link_ops_get(ops->kind))
		return -EEXIST;
	/* The caller's structure itself is linked in, not a copy, so it must stay in place until it is
	   unregistered. */
	list_add_tail(&ops->list, &link_ops);
	sim_trace_lock("link_register", ops->kind);
	return 0;
}

int rtnl_link_register(struct rtnl_link_ops *ops)
{
	int err;

	rtnl_lock();
	err = __rtnl_link_register(ops);
	rtnl_unlock();
	return err;
}

/* Only starts the removal: the caller must pass head to unregister_netdevice_many() afterwards. */
static void rtnl_dellink_one(struct net_device *dev, struct list_head *head)
{
	const struct rtnl_link_ops *ops = dev->rtnl_link_ops;

	if (ops->dellink)
		ops->dellink(dev, head);
	else
		unregister_netdevice_queue(dev, head);
}

/* Deletes every device of the kind, in every namespace, then the kind. */
void __rtnl_link_unregister(struct rtnl_link_ops *ops)
{
	struct net_device *dev, *tmp;
	LIST_HEAD(list_kill);
	struct net *net;

	ASSERT_RTNL();
	for_each_net(net) {
		/* The safe walk fetches the next device beforehand, so a dellink that unlinks dev does not
		   break the loop. */
		for_each_netdev_safe(net, dev, tmp)
			if (dev->rtnl_link_ops == ops)
				rtnl_dellink_one(dev, &list_kill);
	}
	/* The devices go before the kind, since each still points to ops through rtnl_link_ops. */
	unregister_netdevice_many(&list_kill);
	list_del(&ops->list);
	sim_trace_lock("link_unregister", ops->kind);
}

void rtnl_link_unregister(struct rtnl_link_ops *ops)
{
	/* No namespace may come or go while the kind's devices are removed. */
	down_write(&pernet_ops_rwsem);
	/* RTNL is the inner lock: taking the two in the opposite order could deadlock against a thread
	   that follows this one. */
	rtnl_lock();
	__rtnl_link_unregister(ops);
	rtnl_unlock();
	up_write(&pernet_ops_rwsem);
}

/* ---- Attributes ---- */

static const struct nla_policy ifla_policy[IFLA_MAX + 1] = {
	[IFLA_IFNAME]		= { .type = NLA_STRING, .len = IFNAMSIZ - 1 },
	[IFLA_ADDRESS]		= { .type = NLA_BINARY, .len = MAX_ADDR_LEN },
	[IFLA_BROADCAST]	= { .type = NLA_BINARY, .len = MAX_ADDR_LEN },
	[IFLA_MTU]		= { .type = NLA_U32 },
	[IFLA_TXQLEN]		= { .type = NLA_U32 },
	[IFLA_LINKINFO]		= { .type = NLA_NESTED },
	[IFLA_NUM_TX_QUEUES]	= { .type = NLA_U32 },
	[IFLA_NUM_RX_QUEUES]	= { .type = NLA_U32 },
	[IFLA_CARRIER]		= { .type = NLA_U8 },
	[IFLA_GROUP]		= { .type = NLA_U32 },
};

/* The kind sets no len, which validate_nla() reads as no limit on its length. */
static const struct nla_policy ifla_info_policy[IFLA_INFO_MAX + 1] = {
	[IFLA_INFO_KIND]	= { .type = NLA_STRING },
	[IFLA_INFO_DATA]	= { .type = NLA_NESTED },
};

/* Integers need at least their own width and may be longer: an NLA_U32 of 3 bytes gives -ERANGE,
   one of 6 bytes passes. Types without a case are accepted as they are. */
static int validate_nla(const struct nlattr *nla, const struct nla_policy *pt)
{
	int len = nla_len(nla);

	switch (pt->type) {
	case NLA_U8:
		return len < 1 ? -ERANGE : 0;
	case NLA_U16:
		return len < 2 ? -ERANGE : 0;
	case NLA_U32:
		return len < 4 ? -ERANGE : 0;
	case NLA_U64:
		return len < 8 ? -ERANGE : 0;
	case NLA_STRING: {
		const char *s = nla_data(nla);

		/* A terminating NUL is allowed but not counted. */
		if (len > 0 && s[len - 1] == '\0')
			len--;
		/* With a limit of 15, fifteen characters and a NUL make 16 bytes, count as 15 and pass. */
		return pt->len && len > pt->len ? -ERANGE : 0;
	}
	case NLA_BINARY:
		return pt->len && len > pt->len ? -ERANGE : 0;
	case NLA_NESTED:
		/* An empty nest is valid, but one with content must have room for at least one attribute
		   header. */
		return len != 0 && len < NLA_HDRLEN ? -EINVAL : 0;
	default:
		return 0;
	}
}

/* Fills tb with pointers into the message, not copies, so they last only as long as its buffer. tb
   needs maxtype + 1 slots. When a type occurs twice, the later one wins. */
int nla_parse(struct nlattr **tb, int maxtype, const struct nlattr *head, int len,
	      const struct nla_policy *policy, struct netlink_ext_ack *extack)
{
	const struct nlattr *nla;
	int rem, err;

	memset(tb, 0, sizeof(struct nlattr *) * (size_t)(maxtype + 1));
	nla_for_each_attr(nla, head, len, rem) {
		int type = nla_type(nla);

		/* Types out of range are skipped rather than refused, which also keeps the index inside tb
		   and policy. */
		if (type == 0 || type > maxtype)
			continue;
		if (policy) {
			err = validate_nla(nla, &policy[type]);
			if (err) {
				NL_SET_ERR_MSG(extack, "attribute failed policy validation");
				if (extack)
					extack->bad_attr = nla;
				return err;
			}
		}
		tb[type] = (struct nlattr *)nla;
	}
	/* Bytes left over that do not form an attribute. */
	if (rem > 0) {
		NL_SET_ERR_MSG(extack, "bytes leftover after parsing attributes");
		return -EINVAL;
	}
	return 0;
}

/* Cuts the string to fit and fills the rest of dst with zeros; dstsize must be at least 1. With
   dstsize 16, "eth0" plus its NUL is 5 bytes, counted as 4, so 4 are copied, 12 zeroed and 4
   returned. Sixteen characters without a NUL are cut to 15 and give -E2BIG. */
ssize_t nla_strscpy(char *dst, const struct nlattr *nla, size_t dstsize)
{
	size_t srclen = (size_t)nla_len(nla);
	const char *src = nla_data(nla);
	size_t len;

	if (srclen > 0 && src[srclen - 1] == '\0')
		srclen--;
	len = srclen < dstsize - 1 ? srclen : dstsize - 1;
	memcpy(dst, src, len);
	memset(dst + len, 0, dstsize - len);
	return srclen >= dstsize ? -E2BIG : (ssize_t)len;
}

/* ---- Requests ---- */

static char errmsg[128];
static char module_request[64];

void sim_rtnetlink_set_errmsg(const char *msg)
{
	strscpy(errmsg, msg ? msg : "", sizeof(errmsg));
}

/* Hands out the shared buffer itself, so the next request overwrites what the pointer shows. */
const char *sim_rtnetlink_errmsg(void)
{
	return errmsg;
}

const char *sim_rtnetlink_module_request(void)
{
	return module_request;
}

/* No module loader is behind this: the request is only recorded. */
static void request_module_for_kind(const char *kind)
{
	snprintf(module_request, sizeof(module_request), "rtnl-link-%s", kind);
}

/* ifi_change masks the bits to alter, and 0 means that ifi_flags replaces them all. With
   dev->flags 0x1002, ifi_flags 0x1 and ifi_change 0x1 the result is 0x1 | 0x1002 = 0x1003; with
   ifi_change 0 it is 0x1. */
static unsigned int rtnl_dev_combine_flags(const struct net_device *dev,
					   const struct ifinfomsg *ifm)
{
	unsigned int flags = ifm->ifi_flags;

	if (ifm->ifi_change)
		flags = (flags & ifm->ifi_change) | (dev->flags & ~ifm->ifi_change);
	return flags;
}

static struct net_device *rtnl_dev_get(struct net *net, const struct ifinfomsg *ifm,
				       struct nlattr **tb)
{
	char ifname[IFNAMSIZ];

	/* A positive index decides alone: if it matches nothing, the name is not tried. */
	if (ifm->ifi_index > 0)
		return __dev_get_by_index(net, ifm->ifi_index);
	if (tb[IFLA_IFNAME]) {
		nla_strscpy(ifname, tb[IFLA_IFNAME], IFNAMSIZ);
		return __dev_get_by_name(net, ifname);
	}
	return NULL;
}

/* The changes a request can make to an existing device, in kernel order. */
static int do_setlink(struct net_device *dev, const struct ifinfomsg *ifm,
		      struct nlattr **tb, struct netlink_ext_ack *extack)
{
	int err;

	if (tb[IFLA_ADDRESS]) {
		struct sockaddr *sa;
		/* sa_data in a plain sockaddr holds 14 bytes, so the extra room is for longer hardware
		   addresses. */
		char buf[sizeof(struct sockaddr) + MAX_ADDR_LEN];
		int len = nla_len(tb[IFLA_ADDRESS]);

		/* Only the first addr_len bytes are used; a shorter attribute would make the copy below
		   read past its end. */
		if (len < dev->addr_len)
			return -EINVAL;
		sa = (struct sockaddr *)buf;
		memset(buf, 0, sizeof(buf));
		sa->sa_family = dev->type;
		memcpy(sa->sa_data, nla_data(tb[IFLA_ADDRESS]), dev->addr_len);
		err = dev_set_mac_address(dev, sa, extack);
		if (err)
			return err;
	}
	/* Each step takes effect at once and is not rolled back, so a failure here leaves the new
	   address in place. */
	if (tb[IFLA_MTU]) {
		err = dev_set_mtu_ext(dev, (int)nla_get_u32(tb[IFLA_MTU]), extack);
		if (err)
			return err;
	}
	/* Both fields 0 means "leave the flags alone". Clearing a flag therefore needs its bit in
	   ifi_change. */
	if (ifm->ifi_flags || ifm->ifi_change) {
		err = dev_change_flags(dev, rtnl_dev_combine_flags(dev, ifm), extack);
		if (err)
			return err;
	}
	if (tb[IFLA_CARRIER]) {
		err = dev_change_carrier(dev, nla_get_u8(tb[IFLA_CARRIER]));
		if (err)
			return err;
	}
	return 0;
}

static struct net_device *rtnl_create_link(struct net *net, const char *ifname,
					   unsigned char name_assign_type,
					   const struct rtnl_link_ops *ops,
					   struct nlattr **tb,
					   struct netlink_ext_ack *extack)
{
	/* The request's queue counts win over the kind's, and 1 is used when neither gives any. */
	unsigned int num_tx_queues = 1, num_rx_queues = 1;
	struct net_device *dev;
	int err;

	if (tb[IFLA_NUM_TX_QUEUES])
		num_tx_queues = nla_get_u32(tb[IFLA_NUM_TX_QUEUES]);
	else if (ops->get_num_tx_queues)
		num_tx_queues = ops->get_num_tx_queues();
	if (tb[IFLA_NUM_RX_QUEUES])
		num_rx_queues = nla_get_u32(tb[IFLA_NUM_RX_QUEUES]);
	else if (ops->get_num_rx_queues)
		num_rx_queues = ops->get_num_rx_queues();
	if (num_tx_queues < 1 || num_tx_queues > 4096 ||
	    num_rx_queues < 1 || num_rx_queues > 4096) {
		NL_SET_ERR_MSG(extack, "invalid number of queues");
		return ERR_PTR(-EINVAL);
	}

	if (ops->alloc)
		dev = ops->alloc(tb, ifname, name_assign_type, num_tx_queues,
				 num_rx_queues);
	else
		dev = alloc_netdev_mqs((int)ops->priv_size, ifname, name_assign_type,
				       ops->setup, num_tx_queues, num_rx_queues);
	/* A kind's alloc may fail with an error pointer or with NULL, so both are handled. */
	if (IS_ERR(dev))
		return dev;
	if (!dev)
		return ERR_PTR(-ENOMEM);

	dev_net_set(dev, net);
	/* Deletion depends on this: rtnl_dellink() refuses a device without it, and
	   __rtnl_link_unregister() finds the kind's devices by it. */
	dev->rtnl_link_ops = ops;
	if (tb[IFLA_MTU]) {
		u32 mtu = nla_get_u32(tb[IFLA_MTU]);

		/* The device is not registered yet, so the MTU is checked and stored directly, and
		   free_netdev() is enough to undo the work. */
		err = dev_validate_mtu(dev, (int)mtu, extack);
		if (err) {
			free_netdev(dev);
			return ERR_PTR(err);
		}
		dev->mtu = mtu;
	}
	if (tb[IFLA_ADDRESS]) {
		__dev_addr_set(dev, nla_data(tb[IFLA_ADDRESS]),
			       (size_t)nla_len(tb[IFLA_ADDRESS]));
		dev->addr_assign_type = NET_ADDR_SET;
	}
	if (tb[IFLA_BROADCAST])
		memcpy(dev->broadcast, nla_data(tb[IFLA_BROADCAST]),
		       (size_t)nla_len(tb[IFLA_BROADCAST]));
	if (tb[IFLA_TXQLEN])
		dev->tx_queue_len = nla_get_u32(tb[IFLA_TXQLEN]);
	return dev;
}

static int rtnl_newlink(struct net *net, const struct nlmsghdr *nlh,
			const struct ifinfomsg *ifm, struct nlattr **tb,
			struct netlink_ext_ack *extack)
{
	struct nlattr *linkinfo[IFLA_INFO_MAX + 1];
	struct nlattr *data[64] = { NULL };
	struct nlattr **datap = NULL;
	const struct rtnl_link_ops *ops = NULL;
	unsigned char name_assign_type = NET_NAME_USER;
	char kind[32] = "";
	char ifname[IFNAMSIZ];
	struct net_device *dev;
	int err;

	if (tb[IFLA_IFNAME])
		nla_strscpy(ifname, tb[IFLA_IFNAME], IFNAMSIZ);
	else
		ifname[0] = '\0';

	dev = rtnl_dev_get(net, ifm, tb);
	/* An index that matches nothing is an error even with NLM_F_CREATE: no device is created under
	   a requested index. */
	if (!dev && ifm->ifi_index > 0)
		return -ENODEV;

	memset(linkinfo, 0, sizeof(linkinfo));
	if (tb[IFLA_LINKINFO]) {
		err = nla_parse_nested(linkinfo, IFLA_INFO_MAX, tb[IFLA_LINKINFO],
				       ifla_info_policy, extack);
		if (err < 0)
			return err;
	}
	if (linkinfo[IFLA_INFO_KIND]) {
		nla_strscpy(kind, linkinfo[IFLA_INFO_KIND], sizeof(kind));
		ops = rtnl_link_ops_get(kind);
	}

	if (ops) {
		/* data has 64 slots, so the highest type it can hold is 63. nla_parse() clears maxtype + 1
		   slots and would run past the array for a larger value. */
		if (ops->maxtype > ARRAY_SIZE(data) - 1)
			return -EINVAL;
		/* datap stays NULL when the kind takes no attributes or the request carries none, so the
		   callbacks must cope with NULL. */
		if (ops->maxtype && linkinfo[IFLA_INFO_DATA]) {
			err = nla_parse_nested(data, (int)ops->maxtype,
					       linkinfo[IFLA_INFO_DATA], ops->policy,
					       extack);
			if (err < 0)
				return err;
			datap = data;
		}
		if (ops->validate) {
			err = ops->validate(tb, datap, extack);
			if (err < 0)
				return err;
		}
	}

	if (dev) {
		if (nlh->nlmsg_flags & NLM_F_EXCL)
			return -EEXIST;
		if (nlh->nlmsg_flags & NLM_F_REPLACE)
			return -EOPNOTSUPP;
		if (linkinfo[IFLA_INFO_DATA]) {
			/* Kind data is accepted only for a device of that same registered kind, since another
			   kind's changelink would misread the device. */
			if (!ops || ops != dev->rtnl_link_ops || !ops->changelink)
				return -EOPNOTSUPP;
			err = ops->changelink(dev, tb, datap, extack);
			if (err < 0)
				return err;
		}
		return do_setlink(dev, ifm, tb, extack);
	}

	if (!(nlh->nlmsg_flags & NLM_F_CREATE)) {
		/* A request that identifies no device is malformed; one whose name matches nothing gets
		   -ENODEV. */
		if (ifm->ifi_index == 0 && !tb[IFLA_IFNAME])
			return -EINVAL;
		return -ENODEV;
	}
	if (!ops) {
		if (kind[0])
			request_module_for_kind(kind);
		NL_SET_ERR_MSG(extack, "Unknown device type");
		return -EOPNOTSUPP;
	}
	if (!ops->alloc && !ops->setup)
		return -EOPNOTSUPP;

	if (!ifname[0]) {
		/* The doubled percent sign leaves a literal %d, so kind "veth" gives the template
		   "veth%d", to be numbered later. */
		snprintf(ifname, IFNAMSIZ, "%s%%d", ops->kind);
		name_assign_type = NET_NAME_ENUM;
	}

	dev = rtnl_create_link(net, ifname, name_assign_type, ops, tb, extack);
	if (IS_ERR(dev))
		return (int)PTR_ERR(dev);

	if (ops->newlink)
		err = ops->newlink(net, dev, tb, datap, extack);
	else
		err = register_netdevice(dev);
	/* dev is freed here whichever branch failed, so a kind's newlink must not free it on error. */
	if (err < 0) {
		free_netdev(dev);
		return err;
	}

	if (ifm->ifi_flags || ifm->ifi_change) {
		err = dev_change_flags(dev, rtnl_dev_combine_flags(dev, ifm), extack);
		if (err < 0) {
			LIST_HEAD(list_kill);

			/* The device is registered by now, so it has to leave the way RTM_DELLINK removes one;
			   free_netdev() alone would not do. */
			rtnl_dellink_one(dev, &list_kill);
			unregister_netdevice_many(&list_kill);
			return err;
		}
	}
	return 0;
}

static int rtnl_setlink(struct net *net, const struct ifinfomsg *ifm,
			struct nlattr **tb, struct netlink_ext_ack *extack)
{
	struct net_device *dev = rtnl_dev_get(net, ifm, tb);

	if (!dev)
		return -ENODEV;
	return do_setlink(dev, ifm, tb, extack);
}

static int rtnl_dellink(struct net *net, const struct ifinfomsg *ifm,
			struct nlattr **tb, struct netlink_ext_ack *extack)
{
	struct net_device *dev;
	LIST_HEAD(list_kill);

	if (ifm->ifi_index <= 0 && !tb[IFLA_IFNAME]) {
		NL_SET_ERR_MSG(extack, "device name or index needed");
		return -EINVAL;
	}
	dev = rtnl_dev_get(net, ifm, tb);
	if (!dev)
		return -ENODEV;
	if (!dev->rtnl_link_ops)
		return -EOPNOTSUPP;
	rtnl_dellink_one(dev, &list_kill);
	unregister_netdevice_many(&list_kill);
	return 0;
}

int sim_rtnetlink(struct net *net, const void *msg, size_t len)
{
	const struct nlmsghdr *nlh = msg;
	struct netlink_ext_ack extack = { NULL, NULL };
	struct nlattr *tb[IFLA_MAX + 1];
	const struct ifinfomsg *ifm;
	int hdrlen = NLMSG_ALIGN(sizeof(*ifm));
	int attrlen, err;

	/* Cleared before any check, so that a request refused early does not show the texts of the one
	   before. */
	errmsg[0] = '\0';
	module_request[0] = '\0';
	if (!net)
		net = &init_net;
	/* len is tested first because nlmsg_len can be read only when the whole header is there. */
	if (len < sizeof(*nlh) || nlh->nlmsg_len < NLMSG_HDRLEN || nlh->nlmsg_len > len)
		return -EINVAL;
	if (!(nlh->nlmsg_flags & NLM_F_REQUEST))
		return 0;
	if ((int)nlh->nlmsg_len < NLMSG_HDRLEN + hdrlen)
		return -EINVAL;
	ifm = NLMSG_DATA(nlh);
	/* With a 16-byte header and a 16-byte ifinfomsg, a message of 52 bytes leaves 52 - 16 - 16 =
	   20 for attributes. */
	attrlen = (int)nlh->nlmsg_len - NLMSG_HDRLEN - hdrlen;

	/* Parsing touches only the message and local tables, so it runs before RTNL is taken. */
	err = nla_parse(tb, IFLA_MAX,
			(const struct nlattr *)((const char *)ifm + hdrlen), attrlen,
			ifla_policy, &extack);
	if (err < 0)
		goto out;

	switch (nlh->nlmsg_type) {
	case RTM_NEWLINK:
		rtnl_lock();
		err = rtnl_newlink(net, nlh, ifm, tb, &extack);
		rtnl_unlock();
		break;
	case RTM_SETLINK:
		rtnl_lock();
		err = rtnl_setlink(net, ifm, tb, &extack);
		rtnl_unlock();
		break;
	case RTM_DELLINK:
		rtnl_lock();
		err = rtnl_dellink(net, ifm, tb, &extack);
		rtnl_unlock();
		break;
	default:
		err = -EOPNOTSUPP;
		break;
	}
out:
	if (err && extack._msg)
		sim_rtnetlink_set_errmsg(extack._msg);
	sim_user_return("rtnetlink request");
	return err;
}
