/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Kernel objects: named, reference-counted nodes with a directory in
 * sysfs. Only what the device model needs.
 */
#ifndef _KOBJECT_H_
#define _KOBJECT_H_

#include <stdarg.h>
#include <linux/compiler.h>
#include <linux/kref.h>
#include <linux/sysfs.h>
#include <linux/types.h>

struct kernfs_node;
struct kobject;

struct kobj_type {
	void (*release)(struct kobject *kobj);
	const struct sysfs_ops *sysfs_ops;
	const struct attribute_group **default_groups;
};

struct kobject {
	const char *name;
	struct kobject *parent;
	const struct kobj_type *ktype;
	struct kernfs_node *sd;		/* its sysfs directory */
	struct kref kref;
	unsigned int state_initialized:1;
	unsigned int state_in_sysfs:1;
};

static inline const char *kobject_name(const struct kobject *kobj)
{
	return kobj->name;
}

__printf(2, 3) int kobject_set_name(struct kobject *kobj, const char *name, ...);
__printf(2, 0) int kobject_set_name_vargs(struct kobject *kobj, const char *fmt,
					  va_list vargs);
/* The sysfs path of the object below the sysfs root; kfree() it. */
char *kobject_get_path(const struct kobject *kobj, gfp_t flag);

#endif /* _KOBJECT_H_ */
