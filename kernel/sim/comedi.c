/*
 * comedi: drivers, manual configuration of devices, subdevices and the
 * I/O port helpers that drivers call while they attach. As in the kernel,
 * it is a module of its own ("comedi"), which its drivers need loaded.
 */
#define KBUILD_MODNAME "comedi"
#define SIM_BUILTIN_MODULE

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/comedi/comedidev.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <sim/comedi.h>
#include <sim/sim.h>

#include "sim_internal.h"
#include "comedi_internal.h"

/* Holds the list of registered drivers and a table of devices, and joins the two when a
   configuration names a driver. sim_comedi_devconfig() takes the device's mutex, then attach_lock
   for writing; attaching finds the driver by name, pins its module, runs its attach hook and
   checks the subdevices that hook set up. A failed attach, a requested detach and the
   unregistering of a driver all end in comedi_device_detach(), which runs the driver's detach
   hook, frees the device's state and drops the module reference. */
const struct comedi_lrange range_digital = { 1, { { 0, 1, 0 } } };
const struct comedi_lrange range_unknown = { 1, { { 0, 1, 0 } } };

/* Guards the driver list and its next links. It is dropped before a driver's attach hook runs. */
static DEFINE_MUTEX(comedi_drivers_list_lock);
static struct comedi_driver *comedi_drivers;

static const struct class comedi_class = { .name = "comedi" };
/* Indexed by minor number; a NULL slot is free. */
static struct comedi_device *devices[COMEDI_NDEVICES];

/* ---- Trace ---- */

static struct sim_trace trace = SIM_TRACE_INIT;

void sim_comedi_trace_add(const char *word, u64 start, u64 n)
{
	sim_trace_add(&trace, "%s:%#llx+%llu", word, (unsigned long long)start,
		      (unsigned long long)n);
}

void sim_comedi_trace_word(const char *word, const char *name)
{
	sim_trace_add(&trace, "%s:%s", word, name);
}

void sim_comedi_trace_clear(void)
{
	sim_trace_clear(&trace);
}

const char *sim_comedi_trace(void)
{
	return sim_trace_text(&trace);
}

/* ---- Drivers ---- */

int comedi_driver_register(struct comedi_driver *driver)
{
	mutex_lock(&comedi_drivers_list_lock);
	/* New drivers go to the head, so of two with the same name the later one is found first. */
	driver->next = comedi_drivers;
	comedi_drivers = driver;
	mutex_unlock(&comedi_drivers_list_lock);
	return 0;
}

static void comedi_device_detach(struct comedi_device *dev);

/* The driver leaves the list before its devices are detached, so that a later lookup cannot bind
   it again. */
void comedi_driver_unregister(struct comedi_driver *driver)
{
	struct comedi_driver **p;
	int i;

	mutex_lock(&comedi_drivers_list_lock);
	/* Walking the links rather than the nodes lets the head be removed like any other entry. */
	for (p = &comedi_drivers; *p; p = &(*p)->next) {
		if (*p == driver) {
			*p = driver->next;
			break;
		}
	}
	mutex_unlock(&comedi_drivers_list_lock);

	/* Devices still using the driver lose it. */
	for (i = 0; i < COMEDI_NDEVICES; i++) {
		struct comedi_device *dev = devices[i];

		if (!dev)
			continue;
		/* attached and driver change under this mutex, so they are tested only once it is held.
		   The lock order matches sim_comedi_devconfig(). */
		mutex_lock(&dev->mutex);
		if (dev->attached && dev->driver == driver) {
			down_write(&dev->attach_lock);
			comedi_device_detach(dev);
			up_write(&dev->attach_lock);
		}
		mutex_unlock(&dev->mutex);
	}
}

/* ---- Subdevices and private data ---- */

int comedi_alloc_subdevices(struct comedi_device *dev, int num_subdevices)
{
	struct comedi_subdevice *s;
	int i;

	if (num_subdevices < 1)
		return -EINVAL;
	/* The zeroing matters: postconfig reads zero fields and NULL tables as not set by the driver. */
	s = kcalloc((size_t)num_subdevices, sizeof(*s), GFP_KERNEL);
	if (!s)
		return -ENOMEM;
	/* Stored at once, so that cleanup frees the array even if the attach fails later. */
	dev->subdevices = s;
	dev->n_subdevices = num_subdevices;
	for (i = 0; i < num_subdevices; i++) {
		s = &dev->subdevices[i];
		s->device = dev;
		s->index = i;
		/* A subdevice the driver leaves at this type is skipped by the checks after attach. */
		s->type = COMEDI_SUBD_UNUSED;
		s->minor = -1;
		spin_lock_init(&s->spin_lock);
	}
	return 0;
}

/* The device owns this memory: cleanup frees it after the driver's detach hook, which can
   therefore still use it. */
void *comedi_alloc_devpriv(struct comedi_device *dev, size_t size)
{
	dev->private = kzalloc(size, GFP_KERNEL);
	return dev->private;
}

/* The flag tells cleanup to free the memory; a private pointer set without it is left alone. */
void *comedi_alloc_spriv(struct comedi_subdevice *s, size_t size)
{
	s->private = kzalloc(size, GFP_KERNEL);
	if (s->private)
		s->runflags |= COMEDI_SRF_FREE_SPRIV;
	return s->private;
}

/* data[0] selects channels and data[1] holds their new values. With 8 channels, state 0x0f,
   data[0] 0x3c and data[1] 0x30, the state first drops to 0x03, then becomes 0x33, and 0x3c is
   returned. */
unsigned int comedi_dio_update_state(struct comedi_subdevice *s, unsigned int *data)
{
	/* Shifting a 32-bit value by 32 is undefined, so full-width subdevices get the constant. */
	unsigned int chanmask = (s->n_chan < 32) ? ((1U << s->n_chan) - 1) : 0xffffffff;
	unsigned int mask = data[0] & chanmask;
	unsigned int bits = data[1];

	if (mask) {
		s->state &= ~mask;
		s->state |= (bits & mask);
	}
	return mask;
}

/* ---- I/O port helpers ---- */

int __comedi_request_region(struct comedi_device *dev, unsigned long start,
			    unsigned long len)
{
	if (!start) {
		dev_warn(dev->class_dev, "%s: a I/O base address must be specified\n",
			 dev->board_name);
		return -EINVAL;
	}
	if (!request_region(start, len, dev->board_name)) {
		dev_warn(dev->class_dev, "%s: I/O port conflict (%#lx,%lu)\n",
			 dev->board_name, start, len);
		return -EIO;
	}
	return 0;
}

/* The range is recorded only on success, so comedi_legacy_detach() never releases ports that
   another owner holds. Callers of the underscored variant must keep track of the range themselves. */
int comedi_request_region(struct comedi_device *dev, unsigned long start,
			  unsigned long len)
{
	int ret = __comedi_request_region(dev, start, len);

	if (ret == 0) {
		dev->iobase = start;
		dev->iolen = len;
	}
	return ret;
}

void comedi_legacy_detach(struct comedi_device *dev)
{
	if (dev->iobase && dev->iolen) {
		release_region(dev->iobase, dev->iolen);
		/* Cleared so that a second call releases nothing. */
		dev->iobase = 0;
		dev->iolen = 0;
	}
}

/* ---- Configuration ---- */

static void comedi_device_detach_cleanup(struct comedi_device *dev)
{
	int i;

	if (dev->subdevices) {
		for (i = 0; i < dev->n_subdevices; i++) {
			struct comedi_subdevice *s = &dev->subdevices[i];

			if (s->runflags & COMEDI_SRF_FREE_SPRIV)
				kfree(s->private);
		}
		kfree(dev->subdevices);
		dev->subdevices = NULL;
		dev->n_subdevices = 0;
	}
	kfree(dev->private);
	dev->private = NULL;
	dev->driver = NULL;
	dev->board_name = NULL;
	dev->board_ptr = NULL;
	dev->mmio = NULL;
	/* This only forgets the ports; releasing them is left to the driver's detach hook. */
	dev->iobase = 0;
	dev->iolen = 0;
	dev->ioenabled = false;
	dev->irq = 0;
	dev->read_subdev = NULL;
	dev->write_subdev = NULL;
}

/* Called with the device's mutex and attach_lock held. The hook runs before cleanup because it may
   need the private data and I/O base, and it must cope with an attach that stopped halfway. */
static void comedi_device_detach(struct comedi_device *dev)
{
	/* Kept in a local because cleanup clears dev->driver, while the module reference must outlast
	   the hook. */
	struct comedi_driver *driver = dev->driver;

	dev->attached = false;
	dev->detach_count++;
	if (driver) {
		sim_comedi_trace_word("detach", driver->driver_name);
		if (driver->detach)
			driver->detach(dev);
	}
	comedi_device_detach_cleanup(dev);
	if (driver)
		module_put(driver->module);
}

/* What every subdevice must have once the driver attached. */
static int comedi_device_postconfig(struct comedi_device *dev)
{
	int i;

	for (i = 0; i < dev->n_subdevices; i++) {
		struct comedi_subdevice *s = &dev->subdevices[i];

		if (s->type == COMEDI_SUBD_UNUSED)
			continue;
		if (s->len_chanlist == 0)
			s->len_chanlist = 1;
		if (!s->range_table && !s->range_table_list)
			s->range_table = &range_unknown;
		/* Without a maximum sample value the attach fails, unlike the two fields above, which get
		   defaults. */
		if (!s->maxdata && !s->maxdata_list) {
			dev_err(dev->class_dev, "maxdata or maxdata_list must be set\n");
			return -EINVAL;
		}
	}
	dev->attached = true;
	return 0;
}

static int comedi_device_attach(struct comedi_device *dev, struct comedi_devconfig *it)
{
	struct comedi_driver *driv;
	int ret;

	if (dev->attached)
		return -EBUSY;

	mutex_lock(&comedi_drivers_list_lock);
	for (driv = comedi_drivers; driv; driv = driv->next) {
		/* Pins the module before the driver is examined; one that cannot be pinned is passed over.
		   The match keeps its reference until detach. */
		if (!try_module_get(driv->module))
			continue;
		/* Only drivers without a board name table are matched, by driver name. */
		if (!driv->num_names && strcmp(driv->driver_name, it->board_name) == 0)
			break;
		module_put(driv->module);
	}
	mutex_unlock(&comedi_drivers_list_lock);
	if (!driv)
		return -EIO;
	if (!driv->attach) {
		dev_warn(dev->class_dev,
			 "driver '%s' does not support attach using comedi_config\n",
			 driv->driver_name);
		module_put(driv->module);
		return -EIO;
	}

	/* Set before the hook runs: the port helpers use board_name as region owner, and a failed
	   attach needs the driver to undo itself. */
	dev->driver = driv;
	dev->board_name = driv->driver_name;
	sim_comedi_trace_word("attach", driv->driver_name);
	ret = driv->attach(dev, it);
	/* Positive results count as success too, and the caller then gets 0. */
	if (ret >= 0)
		ret = comedi_device_postconfig(dev);
	if (ret < 0) {
		/* Undoes whatever the attach got done before it failed. */
		comedi_device_detach(dev);
		return ret;
	}
	return 0;
}

/* A NULL record asks for a detach, which succeeds even if nothing is attached. */
int sim_comedi_devconfig(struct comedi_device *dev, struct comedi_devconfig *it)
{
	int ret = 0;

	mutex_lock(&dev->mutex);
	down_write(&dev->attach_lock);
	if (!it) {
		if (dev->attached)
			comedi_device_detach(dev);
	} else {
		/* Terminated here because the driver lookup compares it with strcmp(). */
		it->board_name[COMEDI_NAMELEN - 1] = '\0';
		/* Refused before any driver sees the record, as the kernel does. */
		if (it->options[COMEDI_DEVCONF_AUX_DATA_LENGTH]) {
			dev_warn(dev->class_dev,
				 "comedi_config --init_data is deprecated\n");
			ret = -EINVAL;
		} else {
			ret = comedi_device_attach(dev, it);
		}
	}
	up_write(&dev->attach_lock);
	mutex_unlock(&dev->mutex);
	sim_user_return(it ? "comedi attach" : "comedi detach");
	return ret;
}

/* Takes the lowest free minor and returns NULL when all are in use. */
struct comedi_device *sim_comedi_device_create(void)
{
	struct comedi_device *dev;
	struct device *class_dev;
	int minor;

	for (minor = 0; minor < COMEDI_NDEVICES; minor++)
		if (!devices[minor])
			break;
	if (minor == COMEDI_NDEVICES)
		return NULL;

	dev = sim_xcalloc(1, sizeof(*dev));
	class_dev = sim_xcalloc(1, sizeof(*class_dev));
	class_dev->init_name = sim_xasprintf("comedi%d", minor);
	class_dev->class = &comedi_class;
	dev->class_dev = class_dev;
	dev->minor = minor;
	spin_lock_init(&dev->spinlock);
	mutex_init(&dev->mutex);
	init_rwsem(&dev->attach_lock);
	dev->attach_lock.name = "attach_lock";
	kref_init(&dev->refcount);
	/* Published last, since unregistering a driver walks this table and takes each device's mutex. */
	devices[minor] = dev;
	return dev;
}

void sim_comedi_device_destroy(struct comedi_device *dev)
{
	if (!dev)
		return;
	/* Detaches first, while the device and its class device still exist for the driver's hook. */
	sim_comedi_devconfig(dev, NULL);
	devices[dev->minor] = NULL;
	free((void *)dev->class_dev->init_name);
	free(dev->class_dev);
	free(dev);
}

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("comedi core");
