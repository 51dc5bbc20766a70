/* SPDX-License-Identifier: GPL-2.0 */
/*
 * sysfs attributes. Files live in an in-memory tree that a test reaches by
 * path, e.g. "class/c2port/c2port0/name" (see <sim/sim.h>), with the
 * kernel's file semantics: a show gets a page-sized buffer, a store gets
 * the written text (at most one page, NUL-terminated) and returns what it
 * consumed or an errno, a binary file clips reads and writes to its size.
 */
#ifndef _SYSFS_H_
#define _SYSFS_H_

#include <linux/build_bug.h>
#include <linux/compiler.h>
#include <linux/mutex.h>
#include <linux/stat.h>
#include <linux/stringify.h>
#include <linux/types.h>

#ifndef PAGE_SIZE
/* Describes sysfs files and declares the calls that attach them to a kobject. Initializer macros
   fill in an attribute's name, mode and handlers; arrays of attribute pointers are then gathered
   into groups, and a NULL-terminated list of groups goes to sysfs_create_groups(). Text attributes
   are read and written through the sysfs_ops of the kobject's type, while a binary attribute
   carries its own handlers. */
#define PAGE_SHIFT	12
#define PAGE_SIZE	(1UL << PAGE_SHIFT)
#endif

struct kobject;
struct file;
struct vm_area_struct;
struct address_space;

/*
 * key: the lock class of the file's active references (see sysfs.c); a
 * statically defined attribute leaves it NULL and is a class of its own,
 * one allocated at run time is given its init site's by sysfs_attr_init().
 */
struct attribute {
	const char *name;
	umode_t mode;
	struct lock_class_key *key;
};

#define sysfs_attr_init(attr)						\
do {									\
	static struct lock_class_key __key;				\
									\
	(attr)->key = &__key;						\
} while (0)
#define sysfs_bin_attr_init(bin_attr) sysfs_attr_init(&(bin_attr)->attr)

struct bin_attribute {
	struct attribute attr;
	size_t size;
	void *private;
	struct address_space *(*f_mapping)(void);
	/* The last three arguments are the buffer, the offset in the file and the byte count. */
	ssize_t (*read)(struct file *, struct kobject *, struct bin_attribute *,
			char *, loff_t, size_t);
	ssize_t (*write)(struct file *, struct kobject *, struct bin_attribute *,
			 char *, loff_t, size_t);
	int (*mmap)(struct file *, struct kobject *, struct bin_attribute *attr,
		    struct vm_area_struct *vma);
};

struct attribute_group {
	/* Names a subdirectory for the files; when NULL, as the group macros leave it, they go
	   straight into the kobject's own directory. */
	const char *name;
	/* Returns the mode for the attribute at the given index, or 0 to leave the file out. Without
	   this callback the attribute's own mode is used. */
	umode_t (*is_visible)(struct kobject *, struct attribute *, int);
	umode_t (*is_bin_visible)(struct kobject *, struct bin_attribute *, int);
	struct attribute **attrs;
	struct bin_attribute **bin_attrs;
};

/* Operations of a kobject type's attribute files. */
struct sysfs_ops {
	/* One pair serves all the attribute files of the type, so it must find the handler from the
	   attribute passed in. */
	ssize_t (*show)(struct kobject *, struct attribute *, char *);
	ssize_t (*store)(struct kobject *, struct attribute *, const char *, size_t);
};

/* The mode is checked at build time, so it has to be a constant. */
#define __ATTR(_name, _mode, _show, _store) {				\
	.attr = { .name = __stringify(_name), .mode = VERIFY_OCTAL_PERMISSIONS(_mode) },	\
	.show = _show,							\
	.store = _store,						\
}

/* The handler's name is pasted together: __ATTR_RO(speed) gives the file "speed" with mode 0444
   and needs speed_show() declared before it. The store member is not named and so is NULL. */
#define __ATTR_RO_MODE(_name, _mode) {					\
	.attr = { .name = __stringify(_name), .mode = VERIFY_OCTAL_PERMISSIONS(_mode) },	\
	.show = _name##_show,						\
}

#define __ATTR_RO(_name)	__ATTR_RO_MODE(_name, 0444)

#define __ATTR_WO(_name) {						\
	.attr = { .name = __stringify(_name), .mode = 0200 },		\
	.store = _name##_store,						\
}

#define __ATTR_RW_MODE(_name, _mode) \
	__ATTR(_name, _mode, _name##_show, _name##_store)
#define __ATTR_RW(_name)	__ATTR(_name, 0644, _name##_show, _name##_store)
/* Ends an array of attribute structs held by value, where the NULL name marks the end. */
#define __ATTR_NULL		{ .attr = { .name = NULL } }

#define __BIN_ATTR(_name, _mode, _read, _write, _size) {		\
	.attr = { .name = __stringify(_name), .mode = VERIFY_OCTAL_PERMISSIONS(_mode) },	\
	.read = _read,							\
	.write = _write,						\
	.size = _size,							\
}

#define __BIN_ATTR_RO(_name, _size) \
	__BIN_ATTR(_name, 0444, _name##_read, NULL, _size)
#define __BIN_ATTR_WO(_name, _size) \
	__BIN_ATTR(_name, 0200, NULL, _name##_write, _size)
#define __BIN_ATTR_RW(_name, _size) \
	__BIN_ATTR(_name, 0644, _name##_read, _name##_write, _size)

/* Defines the variable too: BIN_ATTR_RO(rom, 256) creates bin_attr_rom, read by rom_read(). It has
   external linkage unless the caller writes static in front. */
#define BIN_ATTR(_name, _mode, _read, _write, _size)			\
	struct bin_attribute bin_attr_##_name =				\
		__BIN_ATTR(_name, _mode, _read, _write, _size)
#define BIN_ATTR_RO(_name, _size) \
	struct bin_attribute bin_attr_##_name = __BIN_ATTR_RO(_name, _size)
#define BIN_ATTR_WO(_name, _size) \
	struct bin_attribute bin_attr_##_name = __BIN_ATTR_WO(_name, _size)
#define BIN_ATTR_RW(_name, _size) \
	struct bin_attribute bin_attr_##_name = __BIN_ATTR_RW(_name, _size)

/* The closing NULL ends the list, as no count is passed along with it. The user of the macro
   supplies the final semicolon. */
#define __ATTRIBUTE_GROUPS(_name)					\
static const struct attribute_group *_name##_groups[] = {		\
	&_name##_group,							\
	NULL,								\
}

/* ATTRIBUTE_GROUPS(foo) needs a foo_attrs array, itself ending in NULL, and defines foo_group and
   foo_groups. */
#define ATTRIBUTE_GROUPS(_name)						\
static const struct attribute_group _name##_group = {			\
	.attrs = _name##_attrs,						\
};									\
__ATTRIBUTE_GROUPS(_name)

/* Here the _attrs array holds struct bin_attribute pointers. Both macros define the same names, so
   one prefix can be used with only one of them in a file. */
#define BIN_ATTRIBUTE_GROUPS(_name)					\
static const struct attribute_group _name##_group = {			\
	.bin_attrs = _name##_attrs,					\
};									\
__ATTRIBUTE_GROUPS(_name)

int __must_check sysfs_create_file(struct kobject *kobj, const struct attribute *attr);
void sysfs_remove_file(struct kobject *kobj, const struct attribute *attr);
int __must_check sysfs_create_bin_file(struct kobject *kobj, const struct bin_attribute *attr);
void sysfs_remove_bin_file(struct kobject *kobj, const struct bin_attribute *attr);
int __must_check sysfs_create_group(struct kobject *kobj, const struct attribute_group *grp);
void sysfs_remove_group(struct kobject *kobj, const struct attribute_group *grp);
int __must_check sysfs_create_groups(struct kobject *kobj, const struct attribute_group **groups);
void sysfs_remove_groups(struct kobject *kobj, const struct attribute_group **groups);
int sysfs_create_link(struct kobject *kobj, struct kobject *target, const char *name);
void sysfs_remove_link(struct kobject *kobj, const char *name);
void sysfs_notify(struct kobject *kobj, const char *dir, const char *attr);

/* Formats into a show buffer, never past its page. */
__printf(2, 3) int sysfs_emit(char *buf, const char *fmt, ...);
/* Writes from offset at and returns the bytes added, so a show can append by adding each result to
   its running length. */
__printf(3, 4) int sysfs_emit_at(char *buf, int at, const char *fmt, ...);

#endif /* _SYSFS_H_ */
