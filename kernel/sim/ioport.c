/*
 * The I/O port map and port access.
 */
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <sim/comedi.h>

#include "comedi_internal.h"

/* Keeps sorted lists of claimed address ranges and passes port accesses to one simulated handler.
   __request_region() links a new range under its parent and __release_region() unlinks and frees
   it, both under resource_lock. The two halves are independent: inb() and outb() do not consult
   the map. */
struct resource ioport_resource = {
	.name = "PCI IO",
	.start = 0,
	.end = IO_SPACE_LIMIT,
	.flags = IORESOURCE_IO,
};

struct resource iomem_resource = {
	.name = "PCI mem",
	.start = 0,
	.end = (resource_size_t)-1,
	.flags = IORESOURCE_MEM,
};

static pthread_mutex_t resource_lock = PTHREAD_MUTEX_INITIALIZER;
static unsigned long bad_releases;

/* Children are kept sorted by start and never overlap. */
struct resource *__request_region(struct resource *parent, resource_size_t start,
				  resource_size_t n, const char *name, int flags)
{
	struct resource *res, **p;
	/* The end is inclusive: 4 ports from 0x300 end at 0x303. */
	resource_size_t end = start + n - 1;

	/* The end < start test catches a range that wraps past the top of the type. */
	if (!n || end < start || start < parent->start || end > parent->end) {
		sim_comedi_trace_add("refused", start, n);
		return NULL;
	}
	res = kzalloc(sizeof(*res), GFP_KERNEL);
	if (!res)
		return NULL;
	/* Only the pointer is kept, so the string must outlive the resource. */
	res->name = name;
	res->start = start;
	res->end = end;
	res->flags = (parent->flags & (IORESOURCE_IO | IORESOURCE_MEM)) |
		     IORESOURCE_BUSY | (unsigned long)flags;
	res->parent = parent;

	pthread_mutex_lock(&resource_lock);
	/* p is the link to patch, so inserting at the head needs no special case. With 0x300-0x303
	   held, a request at 0x304 passes over it, while one at 0x302 stops there and is refused. */
	for (p = &parent->child; *p; p = &(*p)->sibling) {
		if ((*p)->end < start)
			continue;
		if ((*p)->start <= end) {
			pthread_mutex_unlock(&resource_lock);
			kfree(res);
			sim_comedi_trace_add("refused", start, n);
			return NULL;
		}
		break;
	}
	res->sibling = *p;
	*p = res;
	pthread_mutex_unlock(&resource_lock);
	sim_comedi_trace_add("request", start, n);
	return res;
}

void __release_region(struct resource *parent, resource_size_t start,
		      resource_size_t n)
{
	resource_size_t end = start + n - 1;
	struct resource *res, **p;

	pthread_mutex_lock(&resource_lock);
	for (p = &parent->child; (res = *p); p = &res->sibling) {
		/* Both ends must match; giving back part of a held range counts as a bad release. */
		if (res->start == start && res->end == end) {
			*p = res->sibling;
			pthread_mutex_unlock(&resource_lock);
			sim_comedi_trace_add("release", start, n);
			kfree(res);
			return;
		}
	}
	pthread_mutex_unlock(&resource_lock);
	__atomic_add_fetch(&bad_releases, 1, __ATOMIC_SEQ_CST);
	sim_comedi_trace_add("bad-release", start, n);
	pr_warn("Trying to free nonexistent resource <%#llx-%#llx>\n",
		(unsigned long long)start, (unsigned long long)end);
}

unsigned long sim_ioport_bad_releases(void)
{
	return __atomic_load_n(&bad_releases, __ATOMIC_SEQ_CST);
}

unsigned int sim_ioport_held_count(void)
{
	struct resource *res;
	unsigned int n = 0;

	pthread_mutex_lock(&resource_lock);
	for (res = ioport_resource.child; res; res = res->sibling)
		n++;
	pthread_mutex_unlock(&resource_lock);
	return n;
}

/* Port access. */

static struct sim_port_ops port_ops;

void sim_port_attach(const struct sim_port_ops *ops)
{
	/* The structure is copied, but what ctx points to must stay valid while attached. */
	if (ops)
		port_ops = *ops;
	else
		memset(&port_ops, 0, sizeof(port_ops));
}

u8 inb(unsigned long port)
{
	/* Without a read handler every port reads 0xff. */
	return port_ops.read ? port_ops.read(port_ops.ctx, port) : 0xff;
}

void outb(u8 value, unsigned long port)
{
	if (port_ops.write)
		port_ops.write(port_ops.ctx, port, value);
}
