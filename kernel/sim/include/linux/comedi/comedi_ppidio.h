/* SPDX-License-Identifier: GPL-2.0+ */
/*
 * comedi_ppidio: digital I/O on a three-port programmable peripheral
 * interface chip (ports A, B, C and a control register at base + 3).
 */
#ifndef _COMEDI_PPIDIO_H
#define _COMEDI_PPIDIO_H

#include <linux/comedi/comedidev.h>

#define PPIDIO_SIZE		4	/* ports a chip occupies */

#define PPIDIO_DATA_REG(x)	(x)
#define PPIDIO_CTRL_REG		0x03
#define PPIDIO_CTRL_C_LO_IO	(1 << 0)
#define PPIDIO_CTRL_B_IO	(1 << 1)
#define PPIDIO_CTRL_B_MODE	(1 << 2)
#define PPIDIO_CTRL_C_HI_IO	(1 << 3)
#define PPIDIO_CTRL_A_IO	(1 << 4)
#define PPIDIO_CTRL_A_MODE(x)	((x) << 5)
#define PPIDIO_CTRL_CW		(1 << 7)	/* mode set, not bit set */

/*
 * Makes s the 24-channel digital I/O subdevice of the chip at I/O port
 * base, all lines inputs. 0 or a negative error.
 */
int subdev_ppidio_io_init(struct comedi_device *dev, struct comedi_subdevice *s,
			  unsigned long regbase);
/* The port base given to subdev_ppidio_io_init() for s. */
unsigned long subdev_ppidio_regbase(struct comedi_subdevice *s);

#endif
