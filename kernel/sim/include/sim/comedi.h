/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Test controls of the comedi and I/O port stand-in: comedi devices
 * configured as user space would, the I/O port map and its trace, and
 * simulated port hardware. Usable from C and C++.
 *
 * Fault point (see sim_fault_set() in <sim/sim.h>):
 *   "subdev_ppidio_io_init"  the PPI support module fails to set up a
 *                            subdevice with the error given.
 */
#ifndef _SIM_COMEDI_H
#define _SIM_COMEDI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct comedi_device;
struct comedi_devconfig;

/* A comedi device node, unconfigured; its class device is "comedi<minor>". */
struct comedi_device *sim_comedi_device_create(void);
/* Deconfigures the device if needed and frees it. */
void sim_comedi_device_destroy(struct comedi_device *dev);

/*
 * COMEDI_DEVCONFIG: with a record, attaches the driver named by its board
 * name (-EBUSY if the device is configured, -EIO if no driver has that
 * name); on a failed attach the driver's detach runs at once. A record
 * whose option COMEDI_DEVCONF_AUX_DATA_LENGTH (the last) is not 0 is
 * refused first, with -EINVAL and the kernel's warning. The record
 * is handed to the driver as it is. With NULL, deconfigures (detach).
 */
int sim_comedi_devconfig(struct comedi_device *dev, struct comedi_devconfig *it);

/*
 * Trace of the I/O port map and the framework, as space-separated words:
 * "request:0x300+4" (granted), "refused:0x300+4", "release:0x300+4",
 * "attach:<driver>", "detach:<driver>".
 */
void sim_comedi_trace_clear(void);
const char *sim_comedi_trace(void);
/* Ranges given back that were not held (reported as the kernel does). */
unsigned long sim_ioport_bad_releases(void);
/* Ranges held in the I/O port map now. */
unsigned int sim_ioport_held_count(void);

/* Simulated hardware behind the ports: one handler for all of them. */
struct sim_port_ops {
	uint8_t (*read)(void *ctx, unsigned long port);
	void (*write)(void *ctx, unsigned long port, uint8_t value);
	void *ctx;
};
void sim_port_attach(const struct sim_port_ops *ops);

#ifdef __cplusplus
}
#endif

#endif /* _SIM_COMEDI_H */
