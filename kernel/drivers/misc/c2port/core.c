// SPDX-License-Identifier: GPL-2.0-or-later
/*
 *  Silicon Labs C2 port core
 *
 *  The C2 interface is the two-wire programming and debug interface of
 *  Silicon Labs microcontrollers. Board drivers register the two lines with
 *  c2port_device_register(); the core bit-bangs the protocol through their
 *  line operations and offers the target's ids and its flash through sysfs.
 */

#define DRIVER_NAME		"c2port"
#define DRIVER_VERSION		"0.51.0"

#define pr_fmt(fmt)		DRIVER_NAME ": " fmt

#include <linux/c2port.h>
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/errno.h>
#include <linux/idr.h>
#include <linux/irqflags.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/sysfs.h>

static DEFINE_SPINLOCK(c2port_idr_lock);
static DEFINE_IDR(c2port_idr);

/*
 * The "flash_data" size is one record for all ports and is set just before
 * each port's device (and so its file) is made; registrations take this
 * lock around the two steps so that a port never gets another's size.
 */
static DEFINE_MUTEX(c2port_register_lock);

static struct class *c2port_class;

/* C2 registers and flash programming interface */
#define C2PORT_DEVICEID		0x00
#define C2PORT_REVID		0x01
#define C2PORT_FPCTL		0x02
#define C2PORT_FPDAT		0xB4

/* Flags of the byte an address read returns */
#define C2PORT_INBUSY		0x02
#define C2PORT_OUTREADY		0x01

/* Flash programming commands and their answers */
#define C2PORT_DEVICE_ERASE	0x03
#define C2PORT_BLOCK_READ	0x06
#define C2PORT_BLOCK_WRITE	0x07
#define C2PORT_COMMAND_OK	0x0D

/* The most bytes one read or write of "flash_data" moves */
#define C2PORT_BLOCK_LIMIT	128

/* Block Read and Block Write carry a 16-bit flash offset */
#define C2PORT_OFFSET_LIMIT	0x10000

#define C2PORT_WAIT_STROBES	20
#define C2PORT_INBUSY_POLLS	20
#define C2PORT_OUTREADY_POLLS	10000

/*
 * Bus primitives
 */

static void c2port_reset(struct c2port_device *dev)
{
	struct c2port_ops *ops = dev->ops;

	/*
	 * The target resets when C2CK stays low for at least 20us; keep
	 * interrupts away so that the pulse is not stretched unpredictably.
	 */
	local_irq_disable();
	ops->c2ck_set(dev, 0);
	udelay(25);
	ops->c2ck_set(dev, 1);
	local_irq_enable();

	udelay(1);
}

static void c2port_strobe_ck(struct c2port_device *dev)
{
	struct c2port_ops *ops = dev->ops;

	/*
	 * An interrupt in the low phase could hold C2CK low long enough to
	 * reset the target, so the low phase runs with interrupts off.
	 */
	local_irq_disable();
	ops->c2ck_set(dev, 0);
	udelay(1);
	ops->c2ck_set(dev, 1);
	local_irq_enable();

	udelay(1);
}

static void c2port_send_bit(struct c2port_device *dev, int bit)
{
	dev->ops->c2d_set(dev, bit);
	c2port_strobe_ck(dev);
}

static void c2port_send_byte(struct c2port_device *dev, u8 data)
{
	int i;

	for (i = 0; i < 8; i++) {
		c2port_send_bit(dev, data & 0x01);
		data >>= 1;
	}
}

static u8 c2port_receive_byte(struct c2port_device *dev)
{
	u8 data = 0;
	int i;

	for (i = 0; i < 8; i++) {
		data >>= 1;
		c2port_strobe_ck(dev);
		if (dev->ops->c2d_get(dev))
			data |= 0x80;
	}

	return data;
}

/* The target holds C2D low while it is busy with a data frame. */
static int c2port_wait(struct c2port_device *dev)
{
	int i;

	for (i = 0; i < C2PORT_WAIT_STROBES; i++) {
		c2port_strobe_ck(dev);
		if (dev->ops->c2d_get(dev))
			return 0;
		udelay(1);
	}

	return -EIO;
}

static void c2port_write_ar(struct c2port_device *dev, u8 addr)
{
	struct c2port_ops *ops = dev->ops;

	/* START field */
	c2port_strobe_ck(dev);

	/* INS field (11b, LSB first) */
	ops->c2d_dir(dev, 0);
	c2port_send_bit(dev, 1);
	c2port_send_bit(dev, 1);

	/* ADDRESS field */
	c2port_send_byte(dev, addr);

	/* STOP field */
	ops->c2d_dir(dev, 1);
	c2port_strobe_ck(dev);
}

static int c2port_read_ar(struct c2port_device *dev, u8 *addr)
{
	struct c2port_ops *ops = dev->ops;

	/* START field */
	c2port_strobe_ck(dev);

	/* INS field (10b, LSB first) */
	ops->c2d_dir(dev, 0);
	c2port_send_bit(dev, 0);
	c2port_send_bit(dev, 1);

	/* ADDRESS field */
	ops->c2d_dir(dev, 1);
	*addr = c2port_receive_byte(dev);

	/* STOP field */
	c2port_strobe_ck(dev);

	return 0;
}

static int c2port_write_dr(struct c2port_device *dev, u8 data)
{
	struct c2port_ops *ops = dev->ops;
	int ret;

	/* START field */
	c2port_strobe_ck(dev);

	/* INS field (01b, LSB first) */
	ops->c2d_dir(dev, 0);
	c2port_send_bit(dev, 1);
	c2port_send_bit(dev, 0);

	/* LENGTH field (00b, LSB first -> 1 byte) */
	c2port_send_bit(dev, 0);
	c2port_send_bit(dev, 0);

	/* DATA field */
	c2port_send_byte(dev, data);

	/* WAIT field; on a timeout the frame is abandoned without STOP */
	ops->c2d_dir(dev, 1);
	ret = c2port_wait(dev);
	if (ret)
		return ret;

	/* STOP field */
	c2port_strobe_ck(dev);

	return 0;
}

static int c2port_read_dr(struct c2port_device *dev, u8 *data)
{
	struct c2port_ops *ops = dev->ops;
	int ret;

	/* START field */
	c2port_strobe_ck(dev);

	/* INS field (00b, LSB first) */
	ops->c2d_dir(dev, 0);
	c2port_send_bit(dev, 0);
	c2port_send_bit(dev, 0);

	/* LENGTH field (00b, LSB first -> 1 byte) */
	c2port_send_bit(dev, 0);
	c2port_send_bit(dev, 0);

	/* WAIT field */
	ops->c2d_dir(dev, 1);
	ret = c2port_wait(dev);
	if (ret)
		return ret;

	/* DATA field */
	*data = c2port_receive_byte(dev);

	/* STOP field */
	c2port_strobe_ck(dev);

	return 0;
}

static int c2port_poll_in_busy(struct c2port_device *dev)
{
	u8 addr;
	int i;

	for (i = 0; i < C2PORT_INBUSY_POLLS; i++) {
		c2port_read_ar(dev, &addr);
		if (!(addr & C2PORT_INBUSY))
			return 0;
		udelay(1);
	}

	return -EIO;
}

static int c2port_poll_out_ready(struct c2port_device *dev)
{
	u8 addr;
	int i;

	for (i = 0; i < C2PORT_OUTREADY_POLLS; i++) {
		c2port_read_ar(dev, &addr);
		if (addr & C2PORT_OUTREADY)
			return 0;
		udelay(1);
	}

	return -EIO;
}

/*
 * Flash programming operations
 */

static int c2port_flash_status(struct c2port_device *dev)
{
	u8 status;
	int ret;

	ret = c2port_poll_out_ready(dev);
	if (ret < 0)
		return ret;

	ret = c2port_read_dr(dev, &status);
	if (ret < 0)
		return ret;

	if (status != C2PORT_COMMAND_OK)
		return -EBUSY;

	return 0;
}

/*
 * Sends a flash command through FPDAT and waits for the target to accept
 * it. Whether the data write itself was acknowledged is not examined: the
 * InBusy poll that follows is.
 */
static int c2port_flash_command(struct c2port_device *dev, u8 command)
{
	int ret;

	c2port_write_ar(dev, C2PORT_FPDAT);
	c2port_write_dr(dev, command);

	ret = c2port_poll_in_busy(dev);
	if (ret < 0)
		return ret;

	return c2port_flash_status(dev);
}

static int c2port_flash_param(struct c2port_device *dev, u8 param)
{
	c2port_write_dr(dev, param);

	return c2port_poll_in_busy(dev);
}

/* Offset high byte, low byte, length; then the target's status. */
static int c2port_flash_block_params(struct c2port_device *dev, loff_t offset,
				     u8 len)
{
	int ret;

	ret = c2port_flash_param(dev, offset >> 8);
	if (ret < 0)
		return ret;

	ret = c2port_flash_param(dev, offset & 0xff);
	if (ret < 0)
		return ret;

	ret = c2port_flash_param(dev, len);
	if (ret < 0)
		return ret;

	return c2port_flash_status(dev);
}

static int c2port_flash_size(const struct c2port_ops *ops)
{
	return (int)((unsigned int)ops->block_size * ops->blocks_num);
}

/*
 * Bytes one Block Read or Block Write moves at offset (below total): at most
 * one block, never past the flash, 0 when nothing is asked for (a length
 * byte of 0 would ask the target for a 256-byte block), -EINVAL past what
 * the 16-bit offset of the command can address.
 */
static ssize_t c2port_block_length(int total, loff_t offset, size_t count)
{
	size_t n = C2PORT_BLOCK_LIMIT;

	if ((loff_t)n > total - offset)
		n = total - offset;
	if (count < n)
		n = count;
	if (n == 0)
		return 0;

	if (offset >= C2PORT_OFFSET_LIMIT)
		return -EINVAL;
	if (offset + (loff_t)n > C2PORT_OFFSET_LIMIT)
		n = C2PORT_OFFSET_LIMIT - offset;

	return n;
}

static ssize_t __c2port_read_flash_data(struct c2port_device *dev,
					char *buffer, loff_t offset,
					size_t count)
{
	int total = c2port_flash_size(dev->ops);
	ssize_t nread;
	int i, ret;

	if (offset >= total)
		return 0;

	nread = c2port_block_length(total, offset, count);
	if (nread <= 0)
		return nread;

	ret = c2port_flash_command(dev, C2PORT_BLOCK_READ);
	if (ret < 0)
		return ret;

	ret = c2port_flash_block_params(dev, offset, nread);
	if (ret < 0)
		return ret;

	for (i = 0; i < (int)nread; i++) {
		ret = c2port_poll_out_ready(dev);
		if (ret < 0)
			return ret;

		ret = c2port_read_dr(dev, (u8 *)buffer + i);
		if (ret < 0)
			return ret;
	}

	return nread;
}

static ssize_t __c2port_write_flash_data(struct c2port_device *dev,
					 const char *buffer, loff_t offset,
					 size_t count)
{
	int total = c2port_flash_size(dev->ops);
	ssize_t nwrite;
	int i, ret;

	if (offset >= total)
		return -EINVAL;

	nwrite = c2port_block_length(total, offset, count);
	if (nwrite <= 0)
		return nwrite;

	ret = c2port_flash_command(dev, C2PORT_BLOCK_WRITE);
	if (ret < 0)
		return ret;

	ret = c2port_flash_block_params(dev, offset, nwrite);
	if (ret < 0)
		return ret;

	for (i = 0; i < (int)nwrite; i++) {
		ret = c2port_write_dr(dev, buffer[i]);
		if (ret < 0)
			return ret;

		ret = c2port_poll_in_busy(dev);
		if (ret < 0)
			return ret;
	}

	/* Programming is done once the final status stands ready. */
	ret = c2port_poll_out_ready(dev);
	if (ret < 0)
		return ret;

	return nwrite;
}

static int __c2port_erase_device(struct c2port_device *dev)
{
	static const u8 erase_code[] = { 0xDE, 0xAD, 0xA5 };
	int i, ret;

	ret = c2port_flash_command(dev, C2PORT_DEVICE_ERASE);
	if (ret < 0)
		return ret;

	for (i = 0; i < (int)ARRAY_SIZE(erase_code); i++) {
		ret = c2port_flash_param(dev, erase_code[i]);
		if (ret < 0)
			return ret;
	}

	/* The erase is complete when OutReady comes up. */
	return c2port_poll_out_ready(dev);
}

static int __c2port_enable_flash(struct c2port_device *dev)
{
	int ret;

	c2port_write_ar(dev, C2PORT_FPCTL);

	ret = c2port_write_dr(dev, 0x02);
	if (ret < 0)
		return ret;

	ret = c2port_write_dr(dev, 0x01);
	if (ret < 0)
		return ret;

	/* The flash interface needs time to settle after the enable. */
	mdelay(25);

	return 0;
}

/*
 * sysfs glue
 */

static bool c2port_usable(struct c2port_device *dev, bool flash)
{
	return dev->access && (!flash || dev->flash_access);
}

/*
 * Takes the port's mutex for a handler that needs the port switched on
 * (and, with @flash, flash programming enabled). A port that is off fails
 * at once, without the mutex. The flags are tested again once the mutex is
 * held: "access" or "reset" may have changed them while we waited, and the
 * board no longer holds the lines of a port that is off.
 */
static int c2port_lock_usable(struct c2port_device *dev, bool flash)
{
	if (!c2port_usable(dev, flash))
		return -EBUSY;

	mutex_lock(&dev->mutex);
	if (!c2port_usable(dev, flash)) {
		mutex_unlock(&dev->mutex);
		return -EBUSY;
	}

	return 0;
}

static ssize_t c2port_show_name(struct device *dev,
				struct device_attribute *attr, char *buf)
{
	struct c2port_device *c2dev = dev_get_drvdata(dev);

	return sysfs_emit(buf, "%s\n", c2dev->name);
}
static DEVICE_ATTR(name, 0444, c2port_show_name, NULL);

static ssize_t c2port_show_flash_blocks_num(struct device *dev,
					    struct device_attribute *attr,
					    char *buf)
{
	struct c2port_device *c2dev = dev_get_drvdata(dev);

	return sysfs_emit(buf, "%d\n", c2dev->ops->blocks_num);
}
static DEVICE_ATTR(flash_blocks_num, 0444, c2port_show_flash_blocks_num, NULL);

static ssize_t c2port_show_flash_block_size(struct device *dev,
					    struct device_attribute *attr,
					    char *buf)
{
	struct c2port_device *c2dev = dev_get_drvdata(dev);

	return sysfs_emit(buf, "%d\n", c2dev->ops->block_size);
}
static DEVICE_ATTR(flash_block_size, 0444, c2port_show_flash_block_size, NULL);

static ssize_t c2port_show_flash_size(struct device *dev,
				      struct device_attribute *attr, char *buf)
{
	struct c2port_device *c2dev = dev_get_drvdata(dev);

	return sysfs_emit(buf, "%d\n", c2port_flash_size(c2dev->ops));
}
static DEVICE_ATTR(flash_size, 0444, c2port_show_flash_size, NULL);

static ssize_t access_show(struct device *dev, struct device_attribute *attr,
			   char *buf)
{
	struct c2port_device *c2dev = dev_get_drvdata(dev);

	return sysfs_emit(buf, "%d\n", c2dev->access);
}

static ssize_t access_store(struct device *dev, struct device_attribute *attr,
			    const char *buf, size_t count)
{
	struct c2port_device *c2dev = dev_get_drvdata(dev);
	struct c2port_ops *ops = c2dev->ops;
	int status, ret;

	ret = sscanf(buf, "%d", &status);
	if (ret != 1)
		return -EINVAL;

	mutex_lock(&c2dev->mutex);

	c2dev->access = !!status;

	/*
	 * Raise the clock before the board takes the lines, so that the
	 * target never sees a low C2CK it might take for a reset; then let
	 * C2D float until a frame needs it.
	 */
	if (c2dev->access) {
		ops->c2ck_set(c2dev, 1);
		ops->access(c2dev, 1);
		ops->c2d_dir(c2dev, 1);
	} else {
		ops->access(c2dev, 0);
	}

	mutex_unlock(&c2dev->mutex);

	return count;
}
static DEVICE_ATTR_RW(access);

static ssize_t c2port_store_reset(struct device *dev,
				  struct device_attribute *attr,
				  const char *buf, size_t count)
{
	struct c2port_device *c2dev = dev_get_drvdata(dev);
	int ret;

	ret = c2port_lock_usable(c2dev, false);
	if (ret < 0)
		return ret;

	c2port_reset(c2dev);
	c2dev->flash_access = 0;

	mutex_unlock(&c2dev->mutex);

	return count;
}
static DEVICE_ATTR(reset, 0200, NULL, c2port_store_reset);

static ssize_t c2port_show_id(struct device *dev, char *buf, u8 reg)
{
	struct c2port_device *c2dev = dev_get_drvdata(dev);
	u8 data;
	int ret;

	ret = c2port_lock_usable(c2dev, false);
	if (ret < 0)
		return ret;

	c2port_write_ar(c2dev, reg);
	ret = c2port_read_dr(c2dev, &data);
	if (ret < 0) {
		mutex_unlock(&c2dev->mutex);
		dev_err(c2dev->dev, "cannot read from %s\n", c2dev->name);
		return ret;
	}

	ret = sysfs_emit(buf, "%d\n", data);

	mutex_unlock(&c2dev->mutex);

	return ret;
}

static ssize_t c2port_show_dev_id(struct device *dev,
				  struct device_attribute *attr, char *buf)
{
	return c2port_show_id(dev, buf, C2PORT_DEVICEID);
}
static DEVICE_ATTR(dev_id, 0444, c2port_show_dev_id, NULL);

static ssize_t c2port_show_rev_id(struct device *dev,
				  struct device_attribute *attr, char *buf)
{
	return c2port_show_id(dev, buf, C2PORT_REVID);
}
static DEVICE_ATTR(rev_id, 0444, c2port_show_rev_id, NULL);

static ssize_t c2port_show_flash_access(struct device *dev,
					struct device_attribute *attr,
					char *buf)
{
	struct c2port_device *c2dev = dev_get_drvdata(dev);

	return sysfs_emit(buf, "%d\n", c2dev->flash_access);
}

static ssize_t c2port_store_flash_access(struct device *dev,
					 struct device_attribute *attr,
					 const char *buf, size_t count)
{
	struct c2port_device *c2dev = dev_get_drvdata(dev);
	int status, ret;

	ret = sscanf(buf, "%d", &status);
	if (ret != 1)
		return -EINVAL;

	mutex_lock(&c2dev->mutex);

	if (!c2dev->access) {
		ret = -EBUSY;
		goto err_unlock;
	}

	c2dev->flash_access = !!status;

	/* Disabling needs no bus traffic: a reset ends programming anyway. */
	if (!c2dev->flash_access) {
		mutex_unlock(&c2dev->mutex);
		return count;
	}

	ret = __c2port_enable_flash(c2dev);
	if (ret < 0)
		goto err_unlock;

	mutex_unlock(&c2dev->mutex);

	return count;

err_unlock:
	mutex_unlock(&c2dev->mutex);
	dev_err(c2dev->dev, "cannot enable %s flash programming\n",
		c2dev->name);
	return ret;
}
static DEVICE_ATTR(flash_access, 0644, c2port_show_flash_access,
		   c2port_store_flash_access);

static ssize_t c2port_store_flash_erase(struct device *dev,
					struct device_attribute *attr,
					const char *buf, size_t count)
{
	struct c2port_device *c2dev = dev_get_drvdata(dev);
	int ret;

	ret = c2port_lock_usable(c2dev, true);
	if (ret < 0)
		return ret;

	ret = __c2port_erase_device(c2dev);
	mutex_unlock(&c2dev->mutex);

	if (ret < 0) {
		dev_err(c2dev->dev, "cannot erase %s flash\n", c2dev->name);
		return ret;
	}

	return count;
}
static DEVICE_ATTR(flash_erase, 0200, NULL, c2port_store_flash_erase);

static ssize_t c2port_read_flash_data(struct file *filp, struct kobject *kobj,
				      struct bin_attribute *attr,
				      char *buffer, loff_t offset, size_t count)
{
	struct c2port_device *c2dev = dev_get_drvdata(kobj_to_dev(kobj));
	ssize_t ret;

	ret = c2port_lock_usable(c2dev, true);
	if (ret < 0)
		return ret;

	ret = __c2port_read_flash_data(c2dev, buffer, offset, count);
	mutex_unlock(&c2dev->mutex);

	if (ret < 0)
		dev_err(c2dev->dev, "cannot read %s flash\n", c2dev->name);

	return ret;
}

static ssize_t c2port_write_flash_data(struct file *filp, struct kobject *kobj,
				       struct bin_attribute *attr,
				       char *buffer, loff_t offset,
				       size_t count)
{
	struct c2port_device *c2dev = dev_get_drvdata(kobj_to_dev(kobj));
	ssize_t ret;

	ret = c2port_lock_usable(c2dev, true);
	if (ret < 0)
		return ret;

	ret = __c2port_write_flash_data(c2dev, buffer, offset, count);
	mutex_unlock(&c2dev->mutex);

	if (ret < 0)
		dev_err(c2dev->dev, "cannot write %s flash\n", c2dev->name);

	return ret;
}

/* The size is set for each port just before its device is created. */
static struct bin_attribute bin_attr_flash_data =
	__BIN_ATTR(flash_data, 0644, c2port_read_flash_data,
		   c2port_write_flash_data, 0);

static struct attribute *c2port_attrs[] = {
	&dev_attr_name.attr,
	&dev_attr_flash_blocks_num.attr,
	&dev_attr_flash_block_size.attr,
	&dev_attr_flash_size.attr,
	&dev_attr_access.attr,
	&dev_attr_reset.attr,
	&dev_attr_dev_id.attr,
	&dev_attr_rev_id.attr,
	&dev_attr_flash_access.attr,
	&dev_attr_flash_erase.attr,
	NULL,
};

static struct bin_attribute *c2port_bin_attrs[] = {
	&bin_attr_flash_data,
	NULL,
};

static const struct attribute_group c2port_group = {
	.attrs = c2port_attrs,
	.bin_attrs = c2port_bin_attrs,
};

static const struct attribute_group *c2port_groups[] = {
	&c2port_group,
	NULL,
};

/*
 * Exported functions
 */

/**
 * c2port_device_register - add a C2 port
 * @name: the board's name for the port (at most 31 characters are kept)
 * @ops: the flash layout and line operations; must outlive the port
 * @devdata: not used
 *
 * The port starts switched off, with the board's lines released, and
 * appears as the class device "c2port<id>".
 *
 * Return: the new port, or an error pointer.
 */
struct c2port_device *c2port_device_register(const char *name,
					     struct c2port_ops *ops,
					     void *devdata)
{
	struct c2port_device *c2dev;
	int ret;

	if (!ops || !ops->access || !ops->c2d_dir || !ops->c2ck_set ||
	    !ops->c2d_get || !ops->c2d_set)
		return ERR_PTR(-EINVAL);

	/* The flash size is an int everywhere (sysfs, file size, log). */
	if ((u32)ops->block_size * ops->blocks_num > INT_MAX)
		return ERR_PTR(-EINVAL);

	c2dev = kzalloc(sizeof(*c2dev), GFP_KERNEL);
	if (!c2dev)
		return ERR_PTR(-ENOMEM);

	idr_preload(GFP_KERNEL);
	spin_lock_irq(&c2port_idr_lock);
	ret = idr_alloc(&c2port_idr, c2dev, 0, 0, GFP_NOWAIT);
	spin_unlock_irq(&c2port_idr_lock);
	idr_preload_end();

	if (ret < 0)
		goto err_free;
	c2dev->id = ret;

	/* All a sysfs handler may look at is set before the device exists. */
	strscpy(c2dev->name, name, sizeof(c2dev->name));
	c2dev->ops = ops;
	mutex_init(&c2dev->mutex);

	/* The port starts switched off, with the lines released */
	c2dev->access = 0;
	c2dev->flash_access = 0;
	ops->access(c2dev, 0);

	mutex_lock(&c2port_register_lock);
	bin_attr_flash_data.size = c2port_flash_size(ops);
	c2dev->dev = device_create(c2port_class, NULL, 0, c2dev, "c2port%d",
				   c2dev->id);
	mutex_unlock(&c2port_register_lock);
	if (IS_ERR(c2dev->dev)) {
		ret = PTR_ERR(c2dev->dev);
		goto err_remove_id;
	}

	dev_info(c2dev->dev, "C2 port %s added\n", name);
	dev_info(c2dev->dev,
		 "%s flash has %d blocks x %d bytes (%d bytes total)\n",
		 name, ops->blocks_num, ops->block_size,
		 c2port_flash_size(ops));

	return c2dev;

err_remove_id:
	spin_lock_irq(&c2port_idr_lock);
	idr_remove(&c2port_idr, c2dev->id);
	spin_unlock_irq(&c2port_idr_lock);

err_free:
	kfree(c2dev);

	return ERR_PTR(ret);
}
EXPORT_SYMBOL(c2port_device_register);

/**
 * c2port_device_unregister - remove a C2 port
 * @c2dev: the port; %NULL is ignored
 *
 * The handle must not be used afterwards. The board's access() is not
 * called: switching the lines off is the board driver's business now.
 */
void c2port_device_unregister(struct c2port_device *c2dev)
{
	if (!c2dev)
		return;

	dev_info(c2dev->dev, "C2 port %s removed\n", c2dev->name);

	/*
	 * Remove the device (which waits for its running sysfs handlers)
	 * before the id is given back, so that a registration racing with
	 * us cannot pick the id while "c2port<id>" still exists.
	 */
	device_unregister(c2dev->dev);

	spin_lock_irq(&c2port_idr_lock);
	idr_remove(&c2port_idr, c2dev->id);
	spin_unlock_irq(&c2port_idr_lock);

	kfree(c2dev);
}
EXPORT_SYMBOL(c2port_device_unregister);

/*
 * Module stuff
 */

static int __init c2port_init(void)
{
	/*
	 * The banner begins with the product line, as it always has; it is
	 * the one line without pr_fmt's "c2port: " in front.
	 */
	printk(KERN_INFO "Silicon Labs C2 port support v. " DRIVER_VERSION
	       "\n");

	c2port_class = class_create(DRIVER_NAME);
	if (IS_ERR(c2port_class)) {
		pr_err("failed to allocate class\n");
		return PTR_ERR(c2port_class);
	}
	c2port_class->dev_groups = c2port_groups;

	return 0;
}

static void __exit c2port_exit(void)
{
	class_destroy(c2port_class);
}

module_init(c2port_init);
module_exit(c2port_exit);

MODULE_DESCRIPTION("Silicon Labs C2 port support v. " DRIVER_VERSION);
MODULE_LICENSE("GPL");
MODULE_VERSION("0.1.7");
