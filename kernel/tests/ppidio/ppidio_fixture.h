/*
 * What the ppidio tests see of comedi's records, in plain C types, and
 * the simulated PPI chips behind the I/O ports.
 */
#ifndef PPIDIO_FIXTURE_H
#define PPIDIO_FIXTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct comedi_device;

/*
 * Configures dev with this board name and the first n options (the rest
 * 0), as COMEDI_DEVCONFIG does. The record handed over is followed in
 * memory by non-zero words, so reading past its 32 options shows.
 */
int fx_config(struct comedi_device *dev, const char *board, const int *options, unsigned int n);
int fx_deconfig(struct comedi_device *dev);

int fx_attached(struct comedi_device *dev);
int fx_n_subdevices(struct comedi_device *dev);
int fx_subdev_type(struct comedi_device *dev, int i);
int fx_subdev_n_chan(struct comedi_device *dev, int i);
/* Port base of a set-up subdevice, 0 for an unused one. */
unsigned long fx_subdev_base(struct comedi_device *dev, int i);
/* INSN_BITS on subdevice i: writes bits under mask, returns the lines read. */
unsigned int fx_subdev_bits(struct comedi_device *dev, int i, unsigned int mask, unsigned int bits);

/* Start addresses of the ranges held in the I/O port map; their count. */
int fx_held_ranges(unsigned long *starts, int max);
/* Someone else claims / gives back 4 ports from start. */
int fx_foreign_claim(unsigned long start);
void fx_foreign_release(unsigned long start);

/* Simulated chips: one per base given, all ports read back what was written. */
void fx_chips_attach(void);
void fx_chips_detach(void);
/* Last control word written to the chip at base (-1: none). */
int fx_chip_control(unsigned long base);
/* Last value written to port 0..2 of the chip at base (-1: none). */
int fx_chip_port(unsigned long base, int port);

#ifdef __cplusplus
}
#endif

#endif
