/* SPDX-License-Identifier: GPL-2.0+ */
/*
 * comedi: the framework's records of devices, subdevices and drivers, and
 * what drivers call while they attach.
 */
#ifndef _COMEDIDEV_H
#define _COMEDIDEV_H

#include <linux/comedi.h>
#include <linux/device.h>
#include <linux/ioport.h>
#include <linux/kref.h>
#include <linux/mutex.h>
#include <linux/rwsem.h>
#include <linux/spinlock.h>
#include <linux/types.h>

struct comedi_device;
struct comedi_async;
struct comedi_cmd;
struct module;

struct comedi_krange {
	int min;
	int max;
	unsigned int flags;
};

struct comedi_lrange {
	int length;
	struct comedi_krange range[];
};

extern const struct comedi_lrange range_digital;
extern const struct comedi_lrange range_unknown;

/* Subdevice run flags. */
#define COMEDI_SRF_FREE_SPRIV	(1U << 31)	/* private data is the framework's to free */

struct comedi_subdevice {
	struct comedi_device *device;
	int index;
	int type;
	int n_chan;
	int subdev_flags;
	int len_chanlist;
	void *private;
	struct comedi_async *async;
	void *lock;
	void *busy;
	unsigned int runflags;
	spinlock_t spin_lock;
	unsigned int io_bits;		/* DIO: which channels are outputs */
	unsigned int maxdata;
	const unsigned int *maxdata_list;
	const struct comedi_lrange *range_table;
	const struct comedi_lrange *const *range_table_list;
	unsigned int *chanlist;
	int (*insn_read)(struct comedi_device *dev, struct comedi_subdevice *s,
			 struct comedi_insn *insn, unsigned int *data);
	int (*insn_write)(struct comedi_device *dev, struct comedi_subdevice *s,
			  struct comedi_insn *insn, unsigned int *data);
	int (*insn_bits)(struct comedi_device *dev, struct comedi_subdevice *s,
			 struct comedi_insn *insn, unsigned int *data);
	int (*insn_config)(struct comedi_device *dev, struct comedi_subdevice *s,
			   struct comedi_insn *insn, unsigned int *data);
	int (*do_cmd)(struct comedi_device *dev, struct comedi_subdevice *s);
	int (*do_cmdtest)(struct comedi_device *dev, struct comedi_subdevice *s,
			  struct comedi_cmd *cmd);
	int (*poll)(struct comedi_device *dev, struct comedi_subdevice *s);
	int (*cancel)(struct comedi_device *dev, struct comedi_subdevice *s);
	unsigned int state;		/* DIO: the output lines' last values */
	struct device *class_dev;
	int minor;
	unsigned int *readback;
};

struct comedi_driver {
	struct comedi_driver *next;	/* kept by the framework */
	const char *driver_name;
	struct module *module;
	int (*attach)(struct comedi_device *dev, struct comedi_devconfig *it);
	void (*detach)(struct comedi_device *dev);
	int (*auto_attach)(struct comedi_device *dev, unsigned long context);
	unsigned int num_names;
	const char *const *board_name;
	int offset;
};

struct comedi_device {
	int use_count;
	struct comedi_driver *driver;
	void *private;
	struct device *class_dev;
	int minor;
	unsigned int detach_count;
	struct device *hw_dev;
	const char *board_name;
	const void *board_ptr;
	unsigned int attached:1;
	unsigned int ioenabled:1;
	spinlock_t spinlock;
	struct mutex mutex;
	struct rw_semaphore attach_lock;
	struct kref refcount;
	int n_subdevices;
	struct comedi_subdevice *subdevices;
	void __iomem *mmio;
	unsigned long iobase;		/* claimed by comedi_request_region() */
	unsigned long iolen;
	unsigned int irq;
	struct comedi_subdevice *read_subdev;
	struct comedi_subdevice *write_subdev;
};

int comedi_driver_register(struct comedi_driver *driver);
void comedi_driver_unregister(struct comedi_driver *driver);

/* A comedi driver module that does nothing but register its driver. */
#define module_comedi_driver(__comedi_driver) \
	module_driver(__comedi_driver, comedi_driver_register, \
		      comedi_driver_unregister)

int comedi_alloc_subdevices(struct comedi_device *dev, int num_subdevices);
void *comedi_alloc_devpriv(struct comedi_device *dev, size_t size);
void *comedi_alloc_spriv(struct comedi_subdevice *s, size_t size);

/* Claims ports start .. start + len - 1 for the device; 0 or -EINVAL/-EIO. */
int __comedi_request_region(struct comedi_device *dev, unsigned long start,
			    unsigned long len);
/* The same, and records the range as the device's own iobase/iolen. */
int comedi_request_region(struct comedi_device *dev, unsigned long start,
			  unsigned long len);
/* Gives back the device's own range, if it has one. */
void comedi_legacy_detach(struct comedi_device *dev);

unsigned int comedi_dio_update_state(struct comedi_subdevice *s, unsigned int *data);

#endif /* _COMEDIDEV_H */
