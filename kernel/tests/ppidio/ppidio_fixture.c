/*
 * Fixture of the ppidio tests: configuration records, comedi's records
 * read back, and PPI chips on the I/O ports.
 */
#include <linux/comedi/comedi_ppidio.h>
#include <linux/comedi/comedidev.h>
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/string.h>
#include <sim/comedi.h>

#include "ppidio_fixture.h"

int fx_config(struct comedi_device *dev, const char *board, const int *options,
	      unsigned int n)
{
	/* The words of beyond lie behind the record, so a driver that read a 33rd option would take
	   0x3f0 for one more chip base. */
	struct {
		struct comedi_devconfig it;
		int beyond[8];
	} rec;
	unsigned int i;

	/* Zeroing first makes every option from n on read as 0, the value that ends the driver's chip
	   list. */
	memset(&rec, 0, sizeof(rec));
	strscpy(rec.it.board_name, board, sizeof(rec.it.board_name));
	/* Options past the end of the record's array are dropped, not written into beyond. */
	for (i = 0; i < n && i < COMEDI_NDEVCONFOPTS; i++)
		rec.it.options[i] = options[i];
	for (i = 0; i < ARRAY_SIZE(rec.beyond); i++)
		rec.beyond[i] = 0x3f0;
	return sim_comedi_devconfig(dev, &rec.it);
}

int fx_deconfig(struct comedi_device *dev)
{
	/* A NULL record is the request to deconfigure. */
	return sim_comedi_devconfig(dev, NULL);
}

int fx_attached(struct comedi_device *dev)
{
	return dev->attached;
}

int fx_n_subdevices(struct comedi_device *dev)
{
	return dev->n_subdevices;
}

int fx_subdev_type(struct comedi_device *dev, int i)
{
	return dev->subdevices[i].type;
}

int fx_subdev_n_chan(struct comedi_device *dev, int i)
{
	return dev->subdevices[i].n_chan;
}

unsigned long fx_subdev_base(struct comedi_device *dev, int i)
{
	struct comedi_subdevice *s = &dev->subdevices[i];

	/* An unused subdevice is answered here, before subdev_ppidio_regbase is asked about it. */
	if (s->type == COMEDI_SUBD_UNUSED)
		return 0;
	return subdev_ppidio_regbase(s);
}

unsigned int fx_subdev_bits(struct comedi_device *dev, int i, unsigned int mask,
			    unsigned int bits)
{
	struct comedi_subdevice *s = &dev->subdevices[i];
	/* INSN_BITS takes two data words, mask then bits, and the second is overwritten with the lines
	   read. */
	struct comedi_insn insn = { .insn = INSN_BITS, .n = 2, .subdev = (unsigned)i };
	unsigned int data[2] = { mask, bits };

	if (s->insn_bits(dev, s, &insn, data) != 2)
		return ~0u;
	return data[1];
}

int fx_held_ranges(unsigned long *starts, int max)
{
	struct resource *res;
	int n = 0;

	for (res = ioport_resource.child; res; res = res->sibling) {
		/* Counting goes on past max, so with max 64 and 70 ranges the result is 70 and only 64
		   starts are filled in. */
		if (n < max)
			starts[n] = (unsigned long)res->start;
		n++;
	}
	return n;
}

int fx_foreign_claim(unsigned long start)
{
	return request_region(start, 4, "other") ? 0 : -EBUSY;
}

void fx_foreign_release(unsigned long start)
{
	release_region(start, 4);
}

/* ---- PPI chips ---- */

#define MAX_CHIPS 64

static struct chip {
	unsigned long base;
	int control;
	int port[3];
} chips[MAX_CHIPS];
static int n_chips;

static struct chip *chip_at(unsigned long port, int create)
{
	/* Dropping the low two bits gives the chip's base: port 0x306 belongs to the chip at 0x304,
	   register 2. */
	unsigned long base = port & ~3UL;
	int i;

	for (i = 0; i < n_chips; i++)
		if (chips[i].base == base)
			return &chips[i];
	if (!create || n_chips == MAX_CHIPS)
		return NULL;
	/* The -1 marks a register never written, which no 8-bit value can equal. */
	chips[n_chips] = (struct chip){ base, -1, { -1, -1, -1 } };
	return &chips[n_chips++];
}

static uint8_t chip_read(void *ctx, unsigned long port)
{
	struct chip *c = chip_at(port, 0);
	unsigned int reg = port & 3;

	(void)ctx;
	/* Reads never create a chip; an unknown chip, an unwritten port and the control register all
	   read as 0. */
	if (!c || reg == 3 || c->port[reg] < 0)
		return 0;
	return (uint8_t)c->port[reg];
}

static void chip_write(void *ctx, unsigned long port, uint8_t value)
{
	struct chip *c = chip_at(port, 1);
	unsigned int reg = port & 3;

	(void)ctx;
	if (!c)
		return;
	if (reg == 3)
		c->control = value;
	else
		c->port[reg] = value;
}

void fx_chips_attach(void)
{
	/* Static, so the table outlives this call while the simulator uses it. */
	static const struct sim_port_ops ops = { chip_read, chip_write, NULL };

	n_chips = 0;
	sim_port_attach(&ops);
}

void fx_chips_detach(void)
{
	sim_port_attach(NULL);
	n_chips = 0;
}

int fx_chip_control(unsigned long base)
{
	struct chip *c = chip_at(base, 0);

	return c ? c->control : -1;
}

int fx_chip_port(unsigned long base, int port)
{
	struct chip *c = chip_at(base, 0);

	return c ? c->port[port] : -1;
}
