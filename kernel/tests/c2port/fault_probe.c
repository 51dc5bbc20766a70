/*
 * A module with one deliberate fault per check of the kernel stand-in's
 * lock and context debugging, for fault_probe_test.cc. Writing a fault's
 * name to class/fault_probe/fault0/fault commits it in the store handler,
 * so it is found at the point a debug kernel finds it: while taking a
 * lock, at a sleeping call, or when the write returns to user space.
 * With the parameter init_fault set, the init function returns holding
 * a mutex.
 */
#include <linux/build_bug.h>
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/kref.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/mutex.h>
#include <linux/preempt.h>
#include <linux/rcupdate.h>
#include <linux/refcount.h>
#include <linux/rwsem.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/sysfs.h>

static bool init_fault;
module_param(init_fault, bool, 0);

static struct class *fault_class;
static struct device *fault_dev;
static DEFINE_MUTEX(lock_a);
static DEFINE_MUTEX(lock_b);
static DEFINE_SPINLOCK(lock_s);
static DEFINE_SPINLOCK(lock_t);
static DECLARE_RWSEM(sem_r);
static struct mutex pair[2];	/* one class: initialised at one site */
static int bh_softirq = -1;

static void abba(void)
{
	mutex_lock(&lock_a);
	mutex_lock(&lock_b);
	mutex_unlock(&lock_b);
	mutex_unlock(&lock_a);

	mutex_lock(&lock_b);
	mutex_lock(&lock_a);
	mutex_unlock(&lock_a);
	mutex_unlock(&lock_b);
}

static void spin_abba(void)
{
	unsigned long flags;

	spin_lock_irqsave(&lock_s, flags);
	spin_lock(&lock_t);
	spin_unlock(&lock_t);
	spin_unlock_irqrestore(&lock_s, flags);

	spin_lock_irq(&lock_t);
	spin_lock(&lock_s);
	spin_unlock(&lock_s);
	spin_unlock_irq(&lock_t);
}

/* A cycle of three: semaphore, then mutex, then the semaphore again. */
static void sem_cycle(void)
{
	down_read(&sem_r);
	mutex_lock(&lock_a);
	mutex_unlock(&lock_a);
	up_read(&sem_r);

	mutex_lock(&lock_a);
	mutex_lock(&lock_b);
	mutex_unlock(&lock_b);
	mutex_unlock(&lock_a);

	mutex_lock(&lock_b);
	down_write(&sem_r);
	up_write(&sem_r);
	mutex_unlock(&lock_b);
}

static void kref_noop(struct kref *kref)
{
}

/* Frees a record whose mutex is still held. */
static void kfree_held(void)
{
	struct { int n; struct mutex lock; } *rec = kzalloc(sizeof(*rec), GFP_KERNEL);

	if (!rec)
		return;
	mutex_init(&rec->lock);
	mutex_lock(&rec->lock);
	kfree(rec);
}

/* Reads under lock_a: its readers come before lock_a. */
static ssize_t probe_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	ssize_t len;

	mutex_lock(&lock_a);
	len = sysfs_emit(buf, "probe\n");
	mutex_unlock(&lock_a);
	return len;
}
static DEVICE_ATTR_RO(probe);

static ssize_t fault_store(struct device *dev, struct device_attribute *attr,
			   const char *buf, size_t len)
{
	if (sysfs_streq(buf, "abba")) {
		abba();
	} else if (sysfs_streq(buf, "spin_abba")) {
		spin_abba();
	} else if (sysfs_streq(buf, "sem_cycle")) {
		sem_cycle();

	} else if (sysfs_streq(buf, "sem_read_cycle")) {
		down_write(&sem_r);
		mutex_lock(&lock_a);
		mutex_unlock(&lock_a);
		up_write(&sem_r);

		mutex_lock(&lock_a);
		down_read(&sem_r);
		up_read(&sem_r);
		mutex_unlock(&lock_a);
	} else if (sysfs_streq(buf, "kmalloc_in_spin")) {
		spin_lock(&lock_s);
		kfree(kmalloc(8, GFP_KERNEL));
		spin_unlock(&lock_s);
	} else if (sysfs_streq(buf, "kmalloc_atomic_in_spin")) {
		/* Not a fault: an atomic allocation may not sleep. */
		spin_lock(&lock_s);
		kfree(kmalloc(8, GFP_ATOMIC));
		spin_unlock(&lock_s);
	} else if (sysfs_streq(buf, "remove_self")) {
		/* Removal waits for the file's handlers: this one included. */
		device_remove_file(dev, attr);
	} else if (sysfs_streq(buf, "preempt_underflow")) {
		preempt_enable();
	} else if (sysfs_streq(buf, "up_read_unheld")) {
		up_read(&sem_r);
	} else if (sysfs_streq(buf, "refcount_underflow")) {
		refcount_t r = REFCOUNT_INIT(1);

		if (refcount_dec_and_test(&r))
			refcount_dec_and_test(&r);
	} else if (sysfs_streq(buf, "refcount_inc_zero")) {
		refcount_t r = REFCOUNT_INIT(0);

		refcount_inc(&r);
	} else if (sysfs_streq(buf, "kref_put_twice")) {
		struct kref k;

		kref_init(&k);
		kref_put(&k, kref_noop);
		kref_put(&k, kref_noop);
	} else if (sysfs_streq(buf, "bh_irqs_off")) {
		local_bh_disable();
		local_irq_disable();
		local_bh_enable();
		local_irq_enable();
	} else if (sysfs_streq(buf, "rcu_unlock_unbalanced")) {
		rcu_read_unlock();
	} else if (sysfs_streq(buf, "kfree_held")) {
		kfree_held();
	} else if (sysfs_streq(buf, "remove_probe")) {
		/* Removal waits for probe's readers, who wait for lock_a. */
		mutex_lock(&lock_a);
		device_remove_file(dev, &dev_attr_probe);
		mutex_unlock(&lock_a);
	} else if (sysfs_streq(buf, "msleep_twice_in_rcu")) {
		rcu_read_lock();
		msleep(1);
		msleep(1);
		rcu_read_unlock();
	} else if (sysfs_streq(buf, "mutex_held")) {
		mutex_lock(&lock_a);
	} else if (sysfs_streq(buf, "irqs_off")) {
		local_irq_disable();
	} else if (sysfs_streq(buf, "preempt_off")) {
		preempt_disable();
	} else if (sysfs_streq(buf, "rcu_open")) {
		rcu_read_lock();
	} else if (sysfs_streq(buf, "mutex_in_rcu")) {
		rcu_read_lock();
		mutex_lock(&lock_b);
		mutex_unlock(&lock_b);
		rcu_read_unlock();
	} else if (sysfs_streq(buf, "msleep_in_rcu")) {
		rcu_read_lock();
		msleep(1);
		rcu_read_unlock();
	} else if (sysfs_streq(buf, "same_class")) {
		mutex_lock(&pair[0]);
		mutex_lock(&pair[1]);
		mutex_unlock(&pair[1]);
		mutex_unlock(&pair[0]);
	} else if (sysfs_streq(buf, "nested")) {
		/* Not a fault: the inner lock of the class is annotated. */
		mutex_lock(&pair[0]);
		mutex_lock_nested(&pair[1], SINGLE_DEPTH_NESTING);
		mutex_unlock(&pair[1]);
		mutex_unlock(&pair[0]);
	} else if (sysfs_streq(buf, "trylock_then_ba")) {
		/* Not a fault: a trylock waits for no one, so lock_b taken
		 * that way under lock_a orders nothing. */
		mutex_lock(&lock_a);
		if (mutex_trylock(&lock_b))
			mutex_unlock(&lock_b);
		mutex_unlock(&lock_a);
		mutex_lock(&lock_b);
		mutex_lock(&lock_a);
		mutex_unlock(&lock_a);
		mutex_unlock(&lock_b);
	} else if (sysfs_streq(buf, "sleep_on_b")) {
		/* Not a fault: a store that sleeps on a mutex. */
		mutex_lock(&lock_b);
		mutex_unlock(&lock_b);
	} else if (sysfs_streq(buf, "spin_lock_bh")) {
		/* Not a fault: records what in_softirq() says under the lock. */
		spin_lock_bh(&lock_s);
		bh_softirq = in_softirq() ? 1 : 0;
		spin_unlock_bh(&lock_s);
	} else {
		return -EINVAL;
	}
	return len;
}

static ssize_t fault_show(struct device *dev, struct device_attribute *attr,
			  char *buf)
{
	return sysfs_emit(buf, "%d\n", bh_softirq);
}
static DEVICE_ATTR_RW(fault);

/* Claims a byte more than it was asked for. */
static ssize_t overread_read(struct file *file, struct kobject *kobj,
			     struct bin_attribute *attr, char *buf, loff_t off, size_t count)
{
	memset(buf, 'x', count);
	return count + 1;
}
static BIN_ATTR_RO(overread, 16);

static struct attribute *fault_attrs[] = {
	&dev_attr_fault.attr,
	&dev_attr_probe.attr,
	NULL,
};

static struct bin_attribute *fault_bin_attrs[] = {
	&bin_attr_overread,
	NULL,
};
static const struct attribute_group fault_group = {
	.attrs = fault_attrs,
	.bin_attrs = fault_bin_attrs,
};
__ATTRIBUTE_GROUPS(fault);

/* Whatever the faults left locked is given back before the next test. */
void fault_probe_unlock_all(void)
{
	if (mutex_held_by_current(&lock_a))
		mutex_unlock(&lock_a);
	if (mutex_held_by_current(&lock_b))
		mutex_unlock(&lock_b);
}

static int __init fault_probe_init(void)
{
	int i;

	/* A check that holds leaves nothing behind to run. */
	BUILD_BUG_ON(ARRAY_SIZE(pair) != 2);
	for (i = 0; i < ARRAY_SIZE(pair); i++)
		mutex_init(&pair[i]);
	fault_class = class_create("fault_probe");
	if (IS_ERR(fault_class))
		return PTR_ERR(fault_class);
	fault_class->dev_groups = fault_groups;
	fault_dev = device_create(fault_class, NULL, 0, NULL, "fault0");
	if (IS_ERR(fault_dev)) {
		class_destroy(fault_class);
		return PTR_ERR(fault_dev);
	}
	if (init_fault)
		mutex_lock(&lock_b);
	return 0;
}

static void __exit fault_probe_exit(void)
{
	device_unregister(fault_dev);
	class_destroy(fault_class);
}

module_init(fault_probe_init);
module_exit(fault_probe_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Deliberate locking and context faults");
