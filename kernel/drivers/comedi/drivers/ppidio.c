// SPDX-License-Identifier: GPL-2.0+
/*
 * ppidio.c
 * comedi driver for standalone programmable peripheral interface chips
 *
 * Each chip has ports A, B and C (C in two 4-bit halves) and a control
 * register, four I/O ports from its base address, and becomes one
 * 24-channel digital I/O subdevice. The lines themselves are driven by
 * the comedi_ppidio support module; this driver only claims the port
 * ranges, hands each chip over and gives the ranges back.
 */

/*
 * Driver: ppidio
 * Description: standalone PPI digital I/O chips at fixed I/O ports
 * Devices: [standalone] PPI chip (ppidio)
 * Status: works
 *
 * There is nothing to probe: configure the device with the driver name
 * "ppidio" and one base address per chip. A chip whose ports are taken
 * already is left unused; the others still work.
 *
 * Configuration Options:
 *   [0] - I/O port base address of the first chip
 *   [1] - I/O port base address of the second chip
 *   ...
 *   [30] - I/O port base address of the 31st chip
 *   The list ends at the first option that is 0.
 */

#include <linux/module.h>
#include <linux/comedi/comedidev.h>
#include <linux/comedi/comedi_ppidio.h>

static int dev_ppidio_attach(struct comedi_device *dev,
			     struct comedi_devconfig *it)
{
	struct comedi_subdevice *s;
	unsigned long iobase;
	int ret;
	int i;

	for (i = 0; i < COMEDI_NDEVCONFOPTS; i++) {
		iobase = it->options[i];
		if (!iobase)
			break;
	}
	if (i == 0) {
		dev_warn(dev->class_dev, "no devices specified\n");
		return -EINVAL;
	}

	ret = comedi_alloc_subdevices(dev, i);
	if (ret)
		return ret;

	for (i = 0; i < dev->n_subdevices; i++) {
		s = &dev->subdevices[i];
		iobase = it->options[i];

		/* A chip whose ports are taken is left out; the others work. */
		ret = __comedi_request_region(dev, iobase, PPIDIO_SIZE);
		if (ret) {
			s->type = COMEDI_SUBD_UNUSED;
			continue;
		}

		ret = subdev_ppidio_io_init(dev, s, iobase);
		if (ret) {
			/*
			 * An unused subdevice is skipped by the detach, so
			 * these ports must be given back here.
			 */
			release_region(iobase, PPIDIO_SIZE);
			s->type = COMEDI_SUBD_UNUSED;
			return ret;
		}
	}

	return 0;
}

static void dev_ppidio_detach(struct comedi_device *dev)
{
	struct comedi_subdevice *s;
	int i;

	for (i = 0; i < dev->n_subdevices; i++) {
		s = &dev->subdevices[i];
		if (s->type != COMEDI_SUBD_UNUSED) {
			unsigned long regbase = subdev_ppidio_regbase(s);

			release_region(regbase, PPIDIO_SIZE);
		}
	}
}

static struct comedi_driver dev_ppidio_driver = {
	.driver_name	= "ppidio",
	.module		= THIS_MODULE,
	.attach		= dev_ppidio_attach,
	.detach		= dev_ppidio_detach,
};

module_comedi_driver(dev_ppidio_driver);

MODULE_DESCRIPTION("Comedi driver for standalone ppidio devices");
MODULE_LICENSE("GPL");
MODULE_VERSION("0.1.7");
