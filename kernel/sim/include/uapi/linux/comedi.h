/* SPDX-License-Identifier: LGPL-2.0+ WITH Linux-syscall-note */
/* comedi: what user space hands the framework. */
#ifndef _UAPI_COMEDI_H
#define _UAPI_COMEDI_H

#define COMEDI_NDEVICES		16
#define COMEDI_NAMELEN		20
#define COMEDI_NDEVCONFOPTS	32
/* The last option was the length of auxiliary data for the driver, no
 * longer supported: a configuration with it non-zero is refused. */
#define COMEDI_DEVCONF_AUX_DATA_LENGTH	31

/* Subdevice types. */
enum comedi_subdevice_type {
	COMEDI_SUBD_UNUSED,
	COMEDI_SUBD_AI,
	COMEDI_SUBD_AO,
	COMEDI_SUBD_DI,
	COMEDI_SUBD_DO,
	COMEDI_SUBD_DIO,
	COMEDI_SUBD_COUNTER,
	COMEDI_SUBD_TIMER,
	COMEDI_SUBD_MEMORY,
	COMEDI_SUBD_CALIB,
	COMEDI_SUBD_PROC,
	COMEDI_SUBD_SERIAL,
	COMEDI_SUBD_PWM
};

/* Subdevice flags. */
#define SDF_BUSY		0x0001
#define SDF_BUSY_OWNER		0x0002
#define SDF_LOCKED		0x0004
#define SDF_LOCK_OWNER		0x0008
#define SDF_MAXDATA		0x0010
#define SDF_FLAGS		0x0020
#define SDF_RANGETYPE		0x0040
#define SDF_READABLE		0x00010000
#define SDF_WRITABLE		0x00020000
#define SDF_WRITEABLE		SDF_WRITABLE
#define SDF_INTERNAL		0x00040000

/* Instructions. */
#define INSN_MASK_WRITE		0x8000000
#define INSN_MASK_READ		0x4000000
#define INSN_MASK_SPECIAL	0x2000000
#define INSN_READ		(0 | INSN_MASK_READ)
#define INSN_WRITE		(1 | INSN_MASK_WRITE)
#define INSN_BITS		(2 | INSN_MASK_READ | INSN_MASK_WRITE)
#define INSN_CONFIG		(3 | INSN_MASK_READ | INSN_MASK_WRITE)

#define INSN_CONFIG_DIO_INPUT	0
#define INSN_CONFIG_DIO_OUTPUT	1
#define INSN_CONFIG_DIO_QUERY	2

#define CR_CHAN(a)		((a) & 0xffff)

struct comedi_insn {
	unsigned int insn;
	unsigned int n;
	unsigned int *data;
	unsigned int subdev;
	unsigned int chanspec;
	unsigned int unused[3];
};

/* The record of a COMEDI_DEVCONFIG request. */
struct comedi_devconfig {
	char board_name[COMEDI_NAMELEN];
	int options[COMEDI_NDEVCONFOPTS];
};

#endif
