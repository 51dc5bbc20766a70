/*
 * Classes, devices and attribute groups on top of the sysfs tree.
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <linux/bug.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/kobject.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/sysfs.h>
#include <sim/sim.h>

#include "sim_internal.h"

/* Files may be readable and writable by their owner and group, and readable
 * by others; nothing else (no world-writable files). */
#define SYSFS_MODE_MASK	0664

/* ---- Attribute groups ------------------------------------------------ */

int sysfs_create_file(struct kobject *kobj, const struct attribute *attr)
{
	/* A missing kobject, directory or attribute is logged as a caller's mistake here, while the
	   remove functions pass over a kobject without a directory silently, so cleanup code may call
	   them before the kobject was added. */
	if (WARN_ON(!kobj || !kobj->sd || !attr))
		return -EINVAL;
	return sim_sysfs_add_attr(kobj->sd, attr, attr->mode);
}

void sysfs_remove_file(struct kobject *kobj, const struct attribute *attr)
{
	if (kobj && kobj->sd)
		sim_sysfs_remove_child(kobj->sd, attr->name);
}

int sysfs_create_bin_file(struct kobject *kobj, const struct bin_attribute *attr)
{
	if (WARN_ON(!kobj || !kobj->sd || !attr))
		return -EINVAL;
	return sim_sysfs_add_bin(kobj->sd, attr, attr->attr.mode, attr->size);
}

void sysfs_remove_bin_file(struct kobject *kobj, const struct bin_attribute *attr)
{
	if (kobj && kobj->sd)
		sim_sysfs_remove_child(kobj->sd, attr->attr.name);
}

/* Goes through the whole group by name, so it also asks for files that is_visible hid or that a
   failed create_files did not reach. */
static void remove_files(struct kernfs_node *dir, const struct attribute_group *grp)
{
	struct attribute *const *attr;
	struct bin_attribute *const *battr;

	if (grp->attrs)
		for (attr = grp->attrs; *attr; attr++)
			sim_sysfs_remove_child(dir, (*attr)->name);
	if (grp->bin_attrs)
		for (battr = grp->bin_attrs; *battr; battr++)
			sim_sysfs_remove_child(dir, (*battr)->attr.name);
}

static int create_files(struct kernfs_node *dir, struct kobject *kobj,
			const struct attribute_group *grp)
{
	struct attribute *const *attr;
	struct bin_attribute *const *battr;
	int i, error = 0;

	if (grp->attrs) {
		/* i is the position in the array with hidden entries counted, since continue still runs
		   i++: if attribute 0 is hidden, the callback gets 1 for the next one. The count starts at
		   0 again for bin_attrs. */
		for (i = 0, attr = grp->attrs; *attr && !error; i++, attr++) {
			umode_t mode = (*attr)->mode;

			/* The callback's mode replaces the attribute's own, and 0 from it means no file.
			   Without a callback, a mode of 0 still makes a file. */
			if (grp->is_visible) {
				mode = grp->is_visible(kobj, *attr, i);
				if (!mode)
					continue;
			}
			/* Bits outside the mask are reported and dropped, not refused: 0666 warns about 0002
			   and makes the file with 0664. */
			WARN(mode & ~SYSFS_MODE_MASK, "Attribute %s: Invalid permissions 0%o\n",
			     (*attr)->name, mode);
			error = sim_sysfs_add_attr(dir, *attr, mode & SYSFS_MODE_MASK);
		}
	}
	if (!error && grp->bin_attrs) {
		for (i = 0, battr = grp->bin_attrs; *battr && !error; i++, battr++) {
			umode_t mode = (*battr)->attr.mode;

			if (grp->is_bin_visible) {
				mode = grp->is_bin_visible(kobj, *battr, i);
				if (!mode)
					continue;
			}
			WARN(mode & ~SYSFS_MODE_MASK, "Attribute %s: Invalid permissions 0%o\n",
			     (*battr)->attr.name, mode);
			/* The file takes the attribute's size as it is now. */
			error = sim_sysfs_add_bin(dir, *battr, mode & SYSFS_MODE_MASK,
						  (*battr)->size);
		}
	}
	if (error)
		remove_files(dir, grp);
	return error;
}

int sysfs_create_group(struct kobject *kobj, const struct attribute_group *grp)
{
	struct kernfs_node *dir;
	int error;

	if (WARN_ON(!kobj || !kobj->sd || !grp))
		return -EINVAL;
	if (!grp->attrs && !grp->bin_attrs) {
		WARN(1, "sysfs: (bin_)attrs not set by subsystem for group: %s/%s\n",
		     kobject_name(kobj), grp->name ? grp->name : "");
		return -EINVAL;
	}
	dir = kobj->sd;
	if (grp->name) {
		dir = sim_sysfs_mkdir(kobj->sd, grp->name, kobj);
		if (IS_ERR(dir))
			return PTR_ERR(dir);
	}
	error = create_files(dir, kobj, grp);
	/* create_files has taken back its files, which leaves the subdirectory. Without a group name,
	   dir is the kobject's own directory and must stay. */
	if (error && grp->name)
		sim_sysfs_remove(dir);
	return error;
}

void sysfs_remove_group(struct kobject *kobj, const struct attribute_group *grp)
{
	if (!kobj || !kobj->sd || !grp)
		return;
	if (grp->name)
		sim_sysfs_remove_child(kobj->sd, grp->name);
	else
		remove_files(kobj->sd, grp);
}

/* Creates all the groups or none. A NULL list counts as success, so device_add can pass the
   optional lists of class, type and device unchecked. */
int sysfs_create_groups(struct kobject *kobj, const struct attribute_group **groups)
{
	int error, i;

	if (!groups)
		return 0;
	for (i = 0; groups[i]; i++) {
		error = sysfs_create_group(kobj, groups[i]);
		if (error) {
			/* The failed group has cleaned up after itself, so undoing starts one below it: if
			   groups[2] fails, 1 and then 0 are removed. */
			while (--i >= 0)
				sysfs_remove_group(kobj, groups[i]);
			return error;
		}
	}
	return 0;
}

void sysfs_remove_groups(struct kobject *kobj, const struct attribute_group **groups)
{
	int i;

	if (!groups)
		return;
	for (i = 0; groups[i]; i++)
		sysfs_remove_group(kobj, groups[i]);
}

int sysfs_create_link(struct kobject *kobj, struct kobject *target, const char *name)
{
	if (!kobj->sd || !target->sd)
		return -ENOENT;
	return sim_sysfs_add_link(kobj->sd, name, target->sd);
}

void sysfs_remove_link(struct kobject *kobj, const char *name)
{
	if (kobj->sd)
		sim_sysfs_remove_child(kobj->sd, name);
}

void sysfs_notify(struct kobject *kobj, const char *dir, const char *attr)
{
	(void)kobj;
	(void)dir;
	(void)attr;
}

int kobject_set_name_vargs(struct kobject *kobj, const char *fmt, va_list vargs)
{
	/* The new name is formatted before the old one is freed, so the arguments may point into the
	   old name, and on -ENOMEM the kobject keeps it. */
	char *name = kvasprintf(GFP_KERNEL, fmt, vargs);

	if (!name)
		return -ENOMEM;
	kfree(kobj->name);
	kobj->name = name;
	return 0;
}

int kobject_set_name(struct kobject *kobj, const char *fmt, ...)
{
	va_list ap;
	int ret;

	va_start(ap, fmt);
	ret = kobject_set_name_vargs(kobj, fmt, ap);
	va_end(ap);
	return ret;
}

/* Returns a copy for the caller to kfree(), or NULL if the kobject has no directory or the copy
   fails. The path itself comes from the C library's heap, hence free(). */
char *kobject_get_path(const struct kobject *kobj, gfp_t flag)
{
	char *path, *copy;

	if (!kobj->sd)
		return NULL;
	path = sim_sysfs_path(kobj->sd);
	copy = kstrdup(path, flag);
	free(path);
	return copy;
}

/* ---- Classes --------------------------------------------------------- */

struct class_record {
	/* Borrowed, and compared by address in lookups, so the class must stay in place until
	   class_unregister(). */
	const struct class *cls;
	struct kernfs_node *dir;	/* class/<name> */
	struct class_record *next;
};

/* Registered classes and the devices of each. */
static pthread_mutex_t class_lock = PTHREAD_MUTEX_INITIALIZER;
static struct class_record *classes;

struct class_dev {
	/* No reference is taken for the list; the one device_add() holds until device_del() keeps the
	   device alive while it is listed. */
	struct device *dev;
	struct class_dev *next;
};

static struct class_dev *class_devices;	/* all devices with a class, newest last */

/* Call with class_lock held, and keep it for as long as the record must not be unregistered and
   freed. */
static struct class_record *find_class_locked(const struct class *cls)
{
	struct class_record *r;

	for (r = classes; r; r = r->next)
		if (r->cls == cls)
			return r;
	return NULL;
}

int class_register(const struct class *cls)
{
	struct class_record *r;
	struct kernfs_node *dir;

	if (!cls || !cls->name)
		return -EINVAL;
	dir = sim_sysfs_mkdir(sim_sysfs_dir("class"), cls->name, NULL);
	if (IS_ERR(dir))
		return PTR_ERR(dir);
	r = sim_xcalloc(1, sizeof(*r));
	r->cls = cls;
	r->dir = dir;
	pthread_mutex_lock(&class_lock);
	r->next = classes;
	classes = r;
	pthread_mutex_unlock(&class_lock);
	return 0;
}

/* Unlists the class under the lock, then removes its directory outside it. A class that was not
   registered is ignored, and its class_release is not called. Devices left behind cause a warning
   but don't stop the removal. */
void class_unregister(const struct class *cls)
{
	struct class_record **link, *r = NULL;
	struct class_dev *d;
	bool has_devices = false;

	pthread_mutex_lock(&class_lock);
	for (link = &classes; *link; link = &(*link)->next) {
		if ((*link)->cls == cls) {
			r = *link;
			*link = r->next;
			break;
		}
	}
	for (d = class_devices; d; d = d->next)
		if (d->dev->class == cls)
			has_devices = true;
	pthread_mutex_unlock(&class_lock);
	if (!r)
		return;
	WARN(has_devices, "class '%s' unregistered with devices left\n", cls->name);
	sim_sysfs_remove(r->dir);
	free(r);
	/* Comes last because the callback may free cls, as class_create_release does. */
	if (cls->class_release)
		cls->class_release(cls);
}

static void class_create_release(const struct class *cls)
{
	kfree(cls);
}

struct class *class_create(const char *name)
{
	struct class *cls;
	int retval;

	retval = sim_fault_hit("class_create");
	if (retval)
		return ERR_PTR(retval);
	cls = kzalloc(sizeof(*cls), GFP_KERNEL);
	if (!cls)
		return ERR_PTR(-ENOMEM);
	/* Stores the pointer, not a copy: the string must outlive the class, whose name is read again
	   for glue directories and warnings. */
	cls->name = name;
	cls->class_release = class_create_release;
	retval = class_register(cls);
	if (retval) {
		kfree(cls);
		return ERR_PTR(retval);
	}
	return cls;
}

void class_destroy(const struct class *cls)
{
	if (IS_ERR_OR_NULL(cls))
		return;
	class_unregister(cls);
}

/* Returns the oldest matching device with a reference the caller must put, or NULL. match runs
   with class_lock held, so it must not add, delete or look up class devices, which would lock the
   mutex a second time. */
struct device *class_find_device(const struct class *cls, const struct device *start,
				 const void *data, int (*match)(struct device *, const void *))
{
	struct class_dev *d;
	struct device *found = NULL;
	bool started = start == NULL;

	pthread_mutex_lock(&class_lock);
	for (d = class_devices; d && !found; d = d->next) {
		if (d->dev->class != cls)
			continue;
		/* Skips up to and including start, so passing the last result continues the search after
		   it. A start that is not listed in this class finds nothing. */
		if (!started) {
			started = d->dev == start;
			continue;
		}
		if (match(d->dev, data))
			found = get_device(d->dev);
	}
	pthread_mutex_unlock(&class_lock);
	return found;
}

/* ---- Devices --------------------------------------------------------- */

static ssize_t dev_attr_show(struct kobject *kobj, struct attribute *attr, char *buf)
{
	/* The attribute must be the attr member of a device_attribute; a bare struct attribute in a
	   device's group would make this pointer point at unrelated memory. */
	struct device_attribute *dev_attr = container_of(attr, struct device_attribute, attr);
	struct device *dev = kobj_to_dev(kobj);
	ssize_t ret = -EIO;

	if (dev_attr->show)
		ret = dev_attr->show(dev, dev_attr, buf);
	/* A full page is already too much, as no room is left for the ending NUL. The count is still
	   returned unchanged. */
	if (ret >= (ssize_t)PAGE_SIZE)
		pr_warn("dev_attr_show: %s returned bad count\n", attr->name);
	return ret;
}

static ssize_t dev_attr_store(struct kobject *kobj, struct attribute *attr, const char *buf,
			      size_t count)
{
	struct device_attribute *dev_attr = container_of(attr, struct device_attribute, attr);
	struct device *dev = kobj_to_dev(kobj);

	if (dev_attr->store)
		return dev_attr->store(dev, dev_attr, buf, count);
	return -EIO;
}

static const struct sysfs_ops dev_sysfs_ops = {
	.show = dev_attr_show,
	.store = dev_attr_store,
};

/* Runs when the last reference goes. The first release function found is used, in the order
   device, type, class, and the others are not called. */
static void device_release(struct kobject *kobj)
{
	struct device *dev = kobj_to_dev(kobj);
	/* Taken out of the device first, because release may free the memory that holds kobj; the name
	   is still needed for the warning and has to be freed afterwards. */
	char *name = (char *)kobj->name;

	kobj->name = NULL;
	if (dev->release)
		dev->release(dev);
	else if (dev->type && dev->type->release)
		dev->type->release(dev);
	else if (dev->class && dev->class->dev_release)
		dev->class->dev_release(dev);
	else
		WARN(1, "Device '%s' does not have a release() function, it is broken and must be fixed.\n",
		     name ? name : "");
	kfree(name);
}

static const struct kobj_type device_ktype = {
	.release = device_release,
	.sysfs_ops = &dev_sysfs_ops,
};

int dev_set_name(struct device *dev, const char *fmt, ...)
{
	va_list ap;
	int ret;

	va_start(ap, fmt);
	ret = kobject_set_name_vargs(&dev->kobj, fmt, ap);
	va_end(ap);
	return ret;
}

/* Sets the count to one, the caller's own reference, and leaves the other fields alone, so the
   caller must have zeroed or filled them. From here on, the device is disposed of with
   put_device(), not by freeing it directly. */
void device_initialize(struct device *dev)
{
	dev->kobj.ktype = &device_ktype;
	kref_init(&dev->kobj.kref);
	dev->kobj.state_initialized = 1;
	mutex_init(&dev->mutex);
}

struct device *get_device(struct device *dev)
{
	if (dev)
		kref_get(&dev->kobj.kref);
	return dev;
}

static void kobject_release(struct kref *kref)
{
	struct kobject *kobj = container_of(kref, struct kobject, kref);

	kobj->ktype->release(kobj);
}

void put_device(struct device *dev)
{
	if (dev)
		kref_put(&dev->kobj.kref, kobject_release);
}

/*
 * Devices of a class without a parent live in a "glue" directory named
 * after the class below devices/virtual, made with the first such device
 * and removed with the last.
 */
static pthread_mutex_t glue_lock = PTHREAD_MUTEX_INITIALIZER;

static char *glue_path(const struct device *dev)
{
	return sim_xasprintf("devices/virtual/%s", dev->class->name);
}

static struct kernfs_node *make_dir(struct device *dev)
{
	struct kernfs_node *parent, *dir;
	char *path;

	if (dev->parent) {
		if (!dev->parent->kobj.sd)
			return ERR_PTR(-ENOENT);
		return sim_sysfs_mkdir(dev->parent->kobj.sd, dev_name(dev), &dev->kobj);
	}
	if (!dev->class)
		return sim_sysfs_mkdir(sim_sysfs_dir("devices"), dev_name(dev), &dev->kobj);
	path = glue_path(dev);
	/* Held across both steps, so that cleanup_glue_dir() in another thread can't find the glue
	   directory empty and remove it before this device's directory is in it. */
	pthread_mutex_lock(&glue_lock);
	parent = sim_sysfs_dir(path);
	dir = sim_sysfs_mkdir(parent, dev_name(dev), &dev->kobj);
	pthread_mutex_unlock(&glue_lock);
	free(path);
	return dir;
}

static void cleanup_glue_dir(struct device *dev)
{
	char *path, *list;

	if (dev->parent || !dev->class)
		return;
	path = glue_path(dev);
	pthread_mutex_lock(&glue_lock);
	list = sim_sysfs_list(path);
	/* An empty listing means that the last device has gone. The check and the removal share one
	   hold of glue_lock, so no device can move in between them. */
	if (list && !*list)
		sim_sysfs_remove(sim_sysfs_dir(path));
	pthread_mutex_unlock(&glue_lock);
	free(list);
	free(path);
}

/* Makes the device's directory, its files and its class link, and lists it in its class. On
   success, it holds a reference to the device and one to the parent until device_del(). On
   failure, both are given back, but the caller's own reference remains and must still be put. */
int device_add(struct device *dev)
{
	struct class_record *cr = NULL;
	struct kernfs_node *dir;
	struct class_dev *cd;
	int error;

	if (!dev || !dev->kobj.state_initialized)
		return -EINVAL;
	error = sim_fault_hit("device_add");
	if (error)
		return error;
	/* init_name is used once: it is copied into the kobject's name and cleared, and it overrides a
	   name set earlier. */
	if (dev->init_name) {
		error = dev_set_name(dev, "%s", dev->init_name);
		dev->init_name = NULL;
		if (error)
			return error;
	}
	if (!dev_name(dev) || !*dev_name(dev))
		return -EINVAL;
	get_device(dev);
	if (dev->parent)
		get_device(dev->parent);

	dir = make_dir(dev);
	if (IS_ERR(dir)) {
		error = PTR_ERR(dir);
		goto err_put;
	}
	/* Must be set before the groups are made, since sysfs_create_group() refuses a kobject without
	   a directory. */
	dev->kobj.sd = dir;
	dev->kobj.state_in_sysfs = 1;

	if (dev->class) {
		error = sysfs_create_groups(&dev->kobj, dev->class->dev_groups);
		if (error)
			goto err_dir;
	}
	if (dev->type) {
		error = sysfs_create_groups(&dev->kobj, dev->type->groups);
		if (error)
			goto err_class_groups;
	}
	error = sysfs_create_groups(&dev->kobj, dev->groups);
	if (error)
		goto err_type_groups;

	if (dev->class) {
		pthread_mutex_lock(&class_lock);
		cr = find_class_locked(dev->class);
		pthread_mutex_unlock(&class_lock);
		/* An unregistered class is no error: the device then has no link in a class directory but
		   still joins class_devices. */
		if (cr) {
			error = sim_sysfs_add_link(cr->dir, dev_name(dev), dir);
			if (error)
				goto err_groups;
		}
		/* Nothing after the link can fail, so the error path below has no step that removes the
		   link. */
		cd = sim_xcalloc(1, sizeof(*cd));
		cd->dev = dev;
		pthread_mutex_lock(&class_lock);
		{
			struct class_dev **tail = &class_devices;

			while (*tail)
				tail = &(*tail)->next;
			*tail = cd;
		}
		pthread_mutex_unlock(&class_lock);
	}
	return 0;

/* The labels undo the steps in reverse, each falling through to the next. A group list that failed
   has already removed itself, so its jump goes to the label after its own. */
err_groups:
	sysfs_remove_groups(&dev->kobj, dev->groups);
err_type_groups:
	if (dev->type)
		sysfs_remove_groups(&dev->kobj, dev->type->groups);
err_class_groups:
	if (dev->class)
		sysfs_remove_groups(&dev->kobj, dev->class->dev_groups);
err_dir:
	sim_sysfs_remove(dir);
	dev->kobj.sd = NULL;
	dev->kobj.state_in_sysfs = 0;
	cleanup_glue_dir(dev);
err_put:
	if (dev->parent)
		put_device(dev->parent);
	put_device(dev);
	return error;
}

/* Reverses device_add() but leaves the caller's own reference. The name must be the one it was
   added with, because the class link is found by name. */
void device_del(struct device *dev)
{
	struct class_dev **link, *cd = NULL;
	struct class_record *cr;

	if (!dev->kobj.state_in_sysfs) {
		WARN(1, "device_del: '%s' is not added\n", dev_name(dev) ? dev_name(dev) : "");
		return;
	}
	/* The device leaves the list before its directory goes, so class_find_device() no longer hands
	   it out during the teardown. */
	if (dev->class) {
		pthread_mutex_lock(&class_lock);
		for (link = &class_devices; *link; link = &(*link)->next) {
			if ((*link)->dev == dev) {
				cd = *link;
				*link = cd->next;
				break;
			}
		}
		cr = find_class_locked(dev->class);
		pthread_mutex_unlock(&class_lock);
		free(cd);
		if (cr)
			sim_sysfs_remove_child(cr->dir, dev_name(dev));
	}
	/* Waits for handlers still running in the device's files. */
	sim_sysfs_remove(dev->kobj.sd);
	dev->kobj.sd = NULL;
	dev->kobj.state_in_sysfs = 0;
	cleanup_glue_dir(dev);
	/* The parent goes first: the last put of dev may free it, and dev->parent could not be read
	   after that. */
	if (dev->parent)
		put_device(dev->parent);
	put_device(dev);
}

int device_register(struct device *dev)
{
	device_initialize(dev);
	return device_add(dev);
}

/* Drops two references: device_del() gives back the one from device_add(), and put_device() the
   one from device_initialize(). */
void device_unregister(struct device *dev)
{
	device_del(dev);
	put_device(dev);
}

static void device_create_release(struct device *dev)
{
	kfree(dev);
}

static struct device *device_create_groups_vargs(const struct class *cls, struct device *parent,
						 dev_t devt, void *drvdata,
						 const struct attribute_group **groups,
						 const char *fmt, va_list args)
{
	struct device *dev;
	char *name;
	int retval = -ENODEV;

	/* Takes the result of a failed class_create() as it is; the caller then gets -ENODEV, not the
	   class's own error. */
	if (IS_ERR_OR_NULL(cls))
		goto error;
	dev = kzalloc(sizeof(*dev), GFP_KERNEL);
	if (!dev) {
		retval = -ENOMEM;
		goto error;
	}
	device_initialize(dev);
	dev->devt = devt;
	dev->class = cls;
	dev->parent = parent;
	dev->groups = groups;
	dev->release = device_create_release;
	/* Set before device_add(), because a file's handler may ask for the driver data as soon as the
	   file exists. */
	dev_set_drvdata(dev, drvdata);

	name = kvasprintf(GFP_KERNEL, fmt, args);
	if (!name) {
		retval = -ENOMEM;
		goto error_put;
	}
	/* Can be assigned directly, as the zeroed device has no old name to free. device_release()
	   frees it later. */
	dev->kobj.name = name;

	retval = device_add(dev);
	if (retval)
		goto error_put;
	return dev;

error_put:
	/* Drops the initial reference, which frees the device and its name through device_release(),
	   so dev must not be used after this. */
	put_device(dev);
error:
	return ERR_PTR(retval);
}

struct device *device_create(const struct class *cls, struct device *parent, dev_t devt,
			     void *drvdata, const char *fmt, ...)
{
	struct device *dev;
	va_list vargs;

	va_start(vargs, fmt);
	dev = device_create_groups_vargs(cls, parent, devt, drvdata, NULL, fmt, vargs);
	va_end(vargs);
	return dev;
}

struct device *device_create_with_groups(const struct class *cls, struct device *parent,
					 dev_t devt, void *drvdata,
					 const struct attribute_group **groups, const char *fmt, ...)
{
	struct device *dev;
	va_list vargs;

	va_start(vargs, fmt);
	dev = device_create_groups_vargs(cls, parent, devt, drvdata, groups, fmt, vargs);
	va_end(vargs);
	return dev;
}

static int match_devt(struct device *dev, const void *data)
{
	return dev->devt == *(const dev_t *)data;
}

void device_destroy(const struct class *cls, dev_t devt)
{
	struct device *dev = class_find_device(cls, NULL, &devt, match_devt);

	if (dev) {
		/* Gives back the lookup's reference; the device is still held by those that
		   device_unregister() drops next. */
		put_device(dev);
		device_unregister(dev);
	}
}

int device_create_file(struct device *dev, const struct device_attribute *attr)
{
	if (!dev)
		return -EINVAL;
	/* Mismatched permissions are reported, but the file is made all the same; using the missing
	   handler then gives -EIO. */
	WARN(((attr->attr.mode & S_IWUGO) && !attr->store),
	     "Attribute %s: write permission without 'store'\n", attr->attr.name);
	WARN(((attr->attr.mode & S_IRUGO) && !attr->show),
	     "Attribute %s: read permission without 'show'\n", attr->attr.name);
	return sysfs_create_file(&dev->kobj, &attr->attr);
}

void device_remove_file(struct device *dev, const struct device_attribute *attr)
{
	if (dev)
		sysfs_remove_file(&dev->kobj, &attr->attr);
}

int device_create_bin_file(struct device *dev, const struct bin_attribute *attr)
{
	if (!dev)
		return -EINVAL;
	return sysfs_create_bin_file(&dev->kobj, attr);
}

void device_remove_bin_file(struct device *dev, const struct bin_attribute *attr)
{
	if (dev)
		sysfs_remove_bin_file(&dev->kobj, attr);
}

int device_add_groups(struct device *dev, const struct attribute_group **groups)
{
	return sysfs_create_groups(&dev->kobj, groups);
}

void device_remove_groups(struct device *dev, const struct attribute_group **groups)
{
	sysfs_remove_groups(&dev->kobj, groups);
}
