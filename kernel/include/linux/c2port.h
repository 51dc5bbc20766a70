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

/**
 * struct c2port_device - a registered C2 port
 * @access: the port is switched on: the C2 lines may be used
 * @flash_access: flash programming has been enabled
 * @id: port number; the class device is "c2port<id>"
 * @name: the board driver's name for the port, NUL-terminated
 * @ops: the board's flash layout and line operations
 * @mutex: serialises bus traffic and flag changes on this port
 * @dev: the port's class device
 * @private_data: the board driver's own; the core never touches it
 *
 * Allocated by c2port_device_register() and handed to the board driver as
 * its handle, which every line operation gets as its first argument.
 */
struct c2port_device {
	unsigned int access:1;
	unsigned int flash_access:1;

	int id;
	char name[C2PORT_NAME_LEN];
	struct c2port_ops *ops;
	struct mutex mutex;

	struct device *dev;

	void *private_data;
};

/**
 * struct c2port_ops - a board's C2 lines and its target's flash layout
 * @block_size: flash block size in bytes
 * @blocks_num: number of flash blocks
 * @access: take the C2 lines (@status 1) or let them go (@status 0)
 * @c2d_dir: @dir 0: the host drives C2D; 1: C2D is released, an input
 * @c2d_get: the level of C2D, non-zero for high
 * @c2d_set: drive C2D high (@status 1) or low (@status 0)
 * @c2ck_set: drive C2CK high (@status 1) or low (@status 0)
 *
 * Supplied by the board driver, which keeps it for as long as the port is
 * registered: the core keeps only a pointer to it.
 *
 * Context: @c2ck_set is called with local interrupts disabled for the low
 * phase of every clock pulse (and the target reset pulse), so it must not
 * sleep, take a sleeping lock or wait long: the pulse is timed. The other
 * operations run in process context with interrupts enabled, under the
 * port's mutex (but for @access at registration); @c2d_dir, @c2d_get and
 * @c2d_set sit between timed busy-waits of a frame and should not sleep
 * either. @access may sleep.
 */
struct c2port_ops {
	unsigned short block_size;
	unsigned short blocks_num;

	void (*access)(struct c2port_device *dev, int status);
	void (*c2d_dir)(struct c2port_device *dev, int dir);
	int (*c2d_get)(struct c2port_device *dev);
	void (*c2d_set)(struct c2port_device *dev, int status);
	void (*c2ck_set)(struct c2port_device *dev, int status);
};

struct c2port_device *c2port_device_register(const char *name,
					     struct c2port_ops *ops,
					     void *devdata);
void c2port_device_unregister(struct c2port_device *dev);

#endif /* _LINUX_C2PORT_H */
