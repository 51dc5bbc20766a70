/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The device model: classes and devices with driver data and attribute
 * groups, their directories in the in-memory sysfs tree, and the device
 * log functions. A device of a class with no parent lives at
 * "devices/virtual/<class>/<name>" and is linked from "class/<class>/<name>";
 * a device with a parent lives in its parent's directory.
 */
#ifndef _DEVICE_H_
#define _DEVICE_H_

#include <linux/compiler.h>
#include <linux/err.h>
#include <linux/kdev_t.h>
#include <linux/kobject.h>
#include <linux/mutex.h>
#include <linux/printk.h>
#include <linux/sysfs.h>
#include <linux/types.h>

/* Ties devices to classes, drivers and sysfs attributes. A struct device embeds the kobject that
   holds its name and reference count, and kobj_to_dev() leads back from one to the other. A device
   is set up either in steps, with device_initialize(), dev_set_name() and device_add(), or in one
   call with device_create(), whose counterpart device_destroy() finds it by class and device
   number. Attribute callbacks receive the device and can reach the driver's own state through
   dev_get_drvdata(). The log macros pass their format through dev_fmt() before they call the
   _dev_* functions. */
struct device;
struct device_driver;
struct kobj_uevent_env;
struct module;

/* Embeds the generic attribute, so code that was handed only the struct attribute can get back to
   these typed callbacks. */
struct device_attribute {
	struct attribute attr;
	/* Writes the text into buf and returns its length, or a negative errno. */
	ssize_t (*show)(struct device *dev, struct device_attribute *attr, char *buf);
	/* Returns the number of bytes consumed, normally count, or a negative errno. A smaller number
	   tells the writer that part of the input is left over. */
	ssize_t (*store)(struct device *dev, struct device_attribute *attr,
			 const char *buf, size_t count);
};

/* Defines a variable whose name is built by pasting: DEVICE_ATTR(speed, ...) creates
   dev_attr_speed. Put static in front to keep it local to the file. */
#define DEVICE_ATTR(_name, _mode, _show, _store) \
	struct device_attribute dev_attr_##_name = __ATTR(_name, _mode, _show, _store)
/* Takes no callbacks as arguments: for speed, the functions speed_show() and speed_store() must
   already be declared under exactly those names. */
#define DEVICE_ATTR_RW(_name) \
	struct device_attribute dev_attr_##_name = __ATTR_RW(_name)
/* Mode 0600 leaves both reading and writing to the file's owner. */
#define DEVICE_ATTR_ADMIN_RW(_name) \
	struct device_attribute dev_attr_##_name = __ATTR_RW_MODE(_name, 0600)
#define DEVICE_ATTR_RO(_name) \
	struct device_attribute dev_attr_##_name = __ATTR_RO(_name)
#define DEVICE_ATTR_ADMIN_RO(_name) \
	struct device_attribute dev_attr_##_name = __ATTR_RO_MODE(_name, 0400)
#define DEVICE_ATTR_WO(_name) \
	struct device_attribute dev_attr_##_name = __ATTR_WO(_name)

struct device_type {
	const char *name;
	const struct attribute_group **groups;
	void (*release)(struct device *dev);
};

struct device_driver {
	const char *name;
	struct module *owner;
};

/* Holds what devices of one kind share. class_groups belong to the class itself, dev_groups to its
   devices. */
struct class {
	const char *name;
	const struct attribute_group **class_groups;
	const struct attribute_group **dev_groups;
	int (*dev_uevent)(const struct device *dev, struct kobj_uevent_env *env);
	char *(*devnode)(const struct device *dev, umode_t *mode);
	void (*class_release)(const struct class *class);
	void (*dev_release)(struct device *dev);
};

/* Reference counted through kobj, so the memory must stay valid until the last reference is gone;
   freeing belongs in a release callback, which the device, its type or its class can supply. */
struct device {
	struct kobject kobj;
	struct device *parent;
	/* While this is set, dev_name() returns it in place of the kobject's name. */
	const char *init_name;
	const struct device_type *type;
	struct device_driver *driver;
	void *platform_data;
	void *driver_data;
	dev_t devt;
	const struct class *class;
	const struct attribute_group **groups;
	void (*release)(struct device *dev);
	struct mutex mutex;
};

/* Valid only for a kobject embedded in a struct device, since nothing checks the type. Subtracting
   the offset keeps it correct if kobj is ever moved from the front of the structure. */
static inline struct device *kobj_to_dev(struct kobject *kobj)
{
	return (struct device *)((char *)kobj - __builtin_offsetof(struct device, kobj));
}

static inline const char *dev_name(const struct device *dev)
{
	if (dev->init_name)
		return dev->init_name;
	return kobject_name(&dev->kobj);
}

/* Returns the pointer last stored by dev_set_drvdata(), without taking a lock or a reference. */
static inline void *dev_get_drvdata(const struct device *dev)
{
	return dev->driver_data;
}

/* Stores the pointer alone and does not free the one it replaces, so ownership of the data stays
   with the caller. */
static inline void dev_set_drvdata(struct device *dev, void *data)
{
	dev->driver_data = data;
}

/* The attribute has the compiler check the arguments from the third on against the format, so a
   name from outside belongs behind "%s". */
__printf(2, 3) int dev_set_name(struct device *dev, const char *name, ...);
const char *dev_driver_string(const struct device *dev);

/* Classes. */
struct class *__must_check class_create(const char *name);
void class_destroy(const struct class *cls);
int __must_check class_register(const struct class *cls);
void class_unregister(const struct class *cls);
struct device *class_find_device(const struct class *cls, const struct device *start,
				 const void *data,
				 int (*match)(struct device *, const void *));

/* Devices. */
void device_initialize(struct device *dev);
/* Ignoring the result draws a compiler warning, because a failed add has to be handled by the
   caller. */
int __must_check device_add(struct device *dev);
void device_del(struct device *dev);
int __must_check device_register(struct device *dev);
void device_unregister(struct device *dev);
struct device *get_device(struct device *dev);
void put_device(struct device *dev);

__printf(5, 6) struct device *
device_create(const struct class *cls, struct device *parent, dev_t devt,
	      void *drvdata, const char *fmt, ...);
__printf(6, 7) struct device *
device_create_with_groups(const struct class *cls, struct device *parent, dev_t devt,
			  void *drvdata, const struct attribute_group **groups,
			  const char *fmt, ...);
/* Removes the first device of the class with this device number. */
void device_destroy(const struct class *cls, dev_t devt);

int __must_check device_create_file(struct device *dev, const struct device_attribute *attr);
void device_remove_file(struct device *dev, const struct device_attribute *attr);
int __must_check device_create_bin_file(struct device *dev, const struct bin_attribute *attr);
void device_remove_bin_file(struct device *dev, const struct bin_attribute *attr);
int __must_check device_add_groups(struct device *dev, const struct attribute_group **groups);
void device_remove_groups(struct device *dev, const struct attribute_group **groups);

/* Device log lines: "<driver or class> <device>: <message>". */
__printf(3, 4) void _dev_printk(const char *level, const struct device *dev,
				const char *fmt, ...);
__printf(2, 3) void _dev_emerg(const struct device *dev, const char *fmt, ...);
__printf(2, 3) void _dev_alert(const struct device *dev, const char *fmt, ...);
__printf(2, 3) void _dev_crit(const struct device *dev, const char *fmt, ...);
__printf(2, 3) void _dev_err(const struct device *dev, const char *fmt, ...);
__printf(2, 3) void _dev_warn(const struct device *dev, const char *fmt, ...);
__printf(2, 3) void _dev_notice(const struct device *dev, const char *fmt, ...);
__printf(2, 3) void _dev_info(const struct device *dev, const char *fmt, ...);

#ifndef dev_fmt
/* A source file can define dev_fmt before including this header to put a common prefix on its
   messages, for example "probe: " fmt. */
#define dev_fmt(fmt) fmt
#endif

/* The ## before __VA_ARGS__ drops the preceding comma when a message has no arguments. */
#define dev_printk(level, dev, fmt, ...) \
	_dev_printk(level, dev, dev_fmt(fmt), ##__VA_ARGS__)
#define dev_emerg(dev, fmt, ...)	_dev_emerg(dev, dev_fmt(fmt), ##__VA_ARGS__)
#define dev_alert(dev, fmt, ...)	_dev_alert(dev, dev_fmt(fmt), ##__VA_ARGS__)
#define dev_crit(dev, fmt, ...)		_dev_crit(dev, dev_fmt(fmt), ##__VA_ARGS__)
#define dev_err(dev, fmt, ...)		_dev_err(dev, dev_fmt(fmt), ##__VA_ARGS__)
#define dev_warn(dev, fmt, ...)		_dev_warn(dev, dev_fmt(fmt), ##__VA_ARGS__)
#define dev_notice(dev, fmt, ...)	_dev_notice(dev, dev_fmt(fmt), ##__VA_ARGS__)
#define dev_info(dev, fmt, ...)		_dev_info(dev, dev_fmt(fmt), ##__VA_ARGS__)

#ifdef DEBUG
#define dev_dbg(dev, fmt, ...) \
	_dev_printk(KERN_DEBUG, dev, dev_fmt(fmt), ##__VA_ARGS__)
#else
/* The dead branch keeps the format and arguments type-checked without DEBUG, but the arguments are
   not evaluated, so they must not carry needed side effects. */
#define dev_dbg(dev, fmt, ...)						\
({									\
	if (0)								\
		_dev_printk(KERN_DEBUG, dev, dev_fmt(fmt), ##__VA_ARGS__); \
})
#endif

/* These six names are plain aliases here, so each call logs, however often it is repeated. */
#define dev_err_ratelimited	dev_err
#define dev_warn_ratelimited	dev_warn
#define dev_info_ratelimited	dev_info
#define dev_err_once		dev_err
#define dev_warn_once		dev_warn
#define dev_info_once		dev_info

/*
 * A module whose init only registers a driver and whose exit only
 * unregisters it (the caller includes <linux/module.h>).
 */
#define module_driver(__driver, __register, __unregister, ...)		\
static int __init __driver##_init(void)					\
{									\
	return __register(&(__driver), ##__VA_ARGS__);			\
}									\
module_init(__driver##_init);						\
static void __exit __driver##_exit(void)				\
{									\
	__unregister(&(__driver), ##__VA_ARGS__);			\
}									\
module_exit(__driver##_exit);

#endif /* _DEVICE_H_ */
