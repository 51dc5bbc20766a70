/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 *  Silicon Labs C2 port support
 *
 *  A board driver that can drive the two C2 lines (the clock C2CK and the
 *  bidirectional data line C2D) registers a port here with its flash layout
 *  and five line operations; the core does the C2 protocol on top of them.
 */
#ifndef _LINUX_C2PORT_H
#define _LINUX_C2PORT_H

#include <linux/mutex.h>
#include <linux/types.h>

#define C2PORT_NAME_LEN			32

struct device;
struct c2port_ops;

/* One registered port; the board driver gets it as its handle. */
struct c2port_device {
	unsigned int access:1;		/* the C2 lines may be used */
	unsigned int flash_access:1;	/* flash programming is enabled */

	int id;
	char name[C2PORT_NAME_LEN];
	struct c2port_ops *ops;
	struct mutex mutex;		/* serialises bus traffic and flag changes */

	struct device *dev;

	void *private_data;		/* the board driver's; the core leaves it alone */
};

/*
 * Supplied by the board driver; it must outlive the port.
 *
 * access:	take the C2 lines (1) or let them go (0)
 * c2d_dir:	0: the host drives C2D; 1: C2D is an input
 * c2d_get:	level of C2D, non-zero for high
 * c2d_set:	drive C2D high (1) or low (0)
 * c2ck_set:	drive C2CK high (1) or low (0)
 */
struct c2port_ops {
	unsigned short block_size;	/* flash block size in bytes */
	unsigned short blocks_num;	/* number of flash blocks */

	void (*access)(struct c2port_device *dev, int status);
	void (*c2d_dir)(struct c2port_device *dev, int dir);
	int (*c2d_get)(struct c2port_device *dev);
	void (*c2d_set)(struct c2port_device *dev, int status);
	void (*c2ck_set)(struct c2port_device *dev, int status);
};

extern struct c2port_device *c2port_device_register(const char *name,
						    struct c2port_ops *ops,
						    void *devdata);
extern void c2port_device_unregister(struct c2port_device *dev);

#endif /* _LINUX_C2PORT_H */
