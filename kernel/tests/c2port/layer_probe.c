/*
 * A small module that exercises the kernel stand-in for layer_test.cc:
 * parameters, log levels, allocation contexts, a class with a device whose
 * attributes show the file semantics, and the IDR.
 */
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/idr.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/sysfs.h>
#include <sim/sim.h>

static int count = 3;
module_param(count, int, 0444);
MODULE_PARM_DESC(count, "How many");
static bool verbose;
module_param(verbose, bool, 0);
static char *label = "none";
module_param(label, charp, 0644);

static struct class *probe_class;
static struct device *probe_dev;
static char stored[PAGE_SIZE + 1];
static size_t stored_len;
static int show_fill;		/* bytes the "fill" attribute shows */
static unsigned char blob[100];

static ssize_t fill_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	memset(buf, 'x', show_fill);
	return show_fill;
}

static ssize_t echo_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%s", stored);
}

static ssize_t echo_store(struct device *dev, struct device_attribute *attr,
			  const char *buf, size_t len)
{
	/* The buffer is a NUL-terminated copy of what was written. */
	if (buf[len] != '\0')
		return -EFAULT;
	memcpy(stored, buf, len + 1);
	stored_len = len;
	return len;
}

static ssize_t broken_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return -ENODATA;
}

static int shows;

/* Tells how often it has been shown, this time included. */
static ssize_t counter_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%d\n", ++shows);
}

static DEVICE_ATTR_RO(counter);
static DEVICE_ATTR_RO(fill);
static DEVICE_ATTR_RW(echo);
static DEVICE_ATTR(broken, 0444, broken_show, NULL);
static DEVICE_ATTR(nostore, 0644, fill_show, NULL);

static ssize_t blob_read(struct file *f, struct kobject *kobj, struct bin_attribute *attr,
			 char *buf, loff_t off, size_t count)
{
	/* No clipping of its own: the file layer must do it. */
	memcpy(buf, blob + off, count);
	return count;
}

static ssize_t blob_write(struct file *f, struct kobject *kobj, struct bin_attribute *attr,
			  char *buf, loff_t off, size_t count)
{
	memcpy(blob + off, buf, count);
	return count;
}

static BIN_ATTR_RW(blob, sizeof(blob));

static struct attribute *probe_attrs[] = {
	&dev_attr_fill.attr, &dev_attr_echo.attr, &dev_attr_broken.attr,
	&dev_attr_nostore.attr, &dev_attr_counter.attr, NULL,
};

static struct bin_attribute *probe_bin_attrs[] = { &bin_attr_blob, NULL };

static struct attribute *extra_attrs[] = { &dev_attr_fill.attr, NULL };

static const struct attribute_group probe_group = {
	.attrs = probe_attrs,
	.bin_attrs = probe_bin_attrs,
};

static const struct attribute_group extra_group = {
	.name = "extra",
	.attrs = extra_attrs,
};

static const struct attribute_group *probe_groups[] = { &probe_group, &extra_group, NULL };

int probe_param_count(void)
{
	return count;
}

int probe_param_verbose(void)
{
	return verbose;
}

const char *probe_param_label(void)
{
	return label;
}

void probe_set_fill(int n)
{
	show_fill = n;
}

void probe_log_levels(void)
{
	pr_info("info %d\n", 1);
	pr_err("err\n");
	printk("plain\n");
	pr_warn("part one");
	pr_cont(" and two\n");
	dev_warn(probe_dev, "device says %s\n", "hi");
}

/* Allocations from atomic and sleeping contexts. */
void probe_alloc_contexts(void)
{
	static DEFINE_SPINLOCK(lock);
	void *a, *b;

	spin_lock(&lock);
	a = kmalloc(8, GFP_ATOMIC);	/* fine */
	b = kmalloc(8, GFP_KERNEL);	/* may sleep under a spinlock: a BUG */
	spin_unlock(&lock);
	kfree(a);
	kfree(b);
}

/* sysfs_emit() into a page (1) and into a buffer that is not one (0). */
int probe_emit(int aligned)
{
	static char page[2 * PAGE_SIZE] __attribute__((aligned(PAGE_SIZE)));

	return sysfs_emit(aligned ? page : page + 8, "%s", "x");
}

static struct device *late_dev;

/* A device made and removed while the test holds its files open. */
int probe_late_device(int add)
{
	if (add) {
		late_dev = device_create(probe_class, NULL, MKDEV(6, 1), NULL, "late");
		return PTR_ERR_OR_ZERO(late_dev);
	}
	device_unregister(late_dev);
	return 0;
}

static DEFINE_MUTEX(probe_mutex);

int probe_mutex_held(void)
{
	return mutex_held_by_current(&probe_mutex);
}

/* Holds the mutex while its virtual clock runs us microseconds on. */
void probe_mutex_busy(unsigned int us)
{
	mutex_lock(&probe_mutex);
	lockdep_assert_held(&probe_mutex);
	udelay(us);
	mutex_unlock(&probe_mutex);
}

void probe_assert_unheld(void)
{
	lockdep_assert_held(&probe_mutex);
}

/* ids for n pointers in a fresh IDR limited to [0, end); fills ids[]. */
int probe_idr(int *ids, int n, int end, int remove_id)
{
	DEFINE_IDR(idr);
	int i, ret = 0;

	for (i = 0; i < n; i++)
		ids[i] = idr_alloc(&idr, &ids[i], 0, end, GFP_KERNEL);
	if (remove_id >= 0 && idr_remove(&idr, remove_id) != &ids[remove_id])
		ret = -EINVAL;
	if (remove_id >= 0)
		ids[n] = idr_alloc(&idr, &ids[n], 0, end, GFP_KERNEL);
	idr_destroy(&idr);
	return ret;
}

/* A second device with the same device number as the first, then
 * device_destroy() by number: returns which one is left (1 or 2). */
int probe_destroy_by_devt(void)
{
	struct device *d1, *d2;
	int left;

	d1 = device_create(probe_class, NULL, MKDEV(5, 1), NULL, "same1");
	d2 = device_create(probe_class, NULL, MKDEV(5, 1), NULL, "same2");
	if (IS_ERR(d1) || IS_ERR(d2))
		return -1;
	device_destroy(probe_class, MKDEV(5, 1));
	left = 0;
	if (sim_sysfs_exists("class/probe/same1"))
		left += 1;
	if (sim_sysfs_exists("class/probe/same2"))
		left += 2;
	device_destroy(probe_class, MKDEV(5, 1));
	return left;
}

static int __init probe_init(void)
{
	probe_class = class_create("probe");
	if (IS_ERR(probe_class))
		return PTR_ERR(probe_class);
	probe_class->dev_groups = probe_groups;
	probe_dev = device_create(probe_class, NULL, 0, NULL, "probe%d", 0);
	if (IS_ERR(probe_dev)) {
		class_destroy(probe_class);
		return PTR_ERR(probe_dev);
	}
	return 0;
}

static void __exit probe_exit(void)
{
	device_unregister(probe_dev);
	class_destroy(probe_class);
}

module_init(probe_init);
module_exit(probe_exit);
MODULE_LICENSE("GPL");
MODULE_ALIAS("probe-alias");
MODULE_ALIAS("second-alias");
MODULE_DESCRIPTION("Stand-in layer probe");
