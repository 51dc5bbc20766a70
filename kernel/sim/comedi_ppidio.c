/*
 * comedi_ppidio: the framework's support for three-port programmable
 * peripheral interface chips. Each chip is one 24-channel digital I/O
 * subdevice: port A is channels 0-7, port B 8-15, port C 16-23 in two
 * halves that are switched between input and output separately.
 */
#define KBUILD_MODNAME "comedi_ppidio"
#define SIM_BUILTIN_MODULE

#include <linux/comedi/comedi_ppidio.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <sim/sim.h>

/* Presents a three-port chip as 24 digital channels, using the subdevice's state for output levels
   and io_bits for directions. subdev_ppidio_io_init() must come first: it stores the register base
   that the other functions read and installs the two instruction handlers. Bit instructions then
   write and read the data ports, while configuration instructions change io_bits and rewrite the
   control register from it. */
struct subdev_ppidio_private {
	unsigned long regbase;
};

static int subdev_ppidio_insn(struct comedi_device *dev, struct comedi_subdevice *s,
			      struct comedi_insn *insn, unsigned int *data)
{
	struct subdev_ppidio_private *spriv = s->private;
	unsigned long regbase = spriv->regbase;
	/* A port is written as a whole byte if any of its channels is selected; the unselected bits
	   come from the saved state. */
	unsigned int mask = comedi_dio_update_state(s, data);
	unsigned int v;

	(void)dev;
	if (mask) {
		if (mask & 0xff)
			outb(s->state & 0xff, regbase + PPIDIO_DATA_REG(0));
		if (mask & 0xff00)
			outb((s->state >> 8) & 0xff, regbase + PPIDIO_DATA_REG(1));
		if (mask & 0xff0000)
			outb((s->state >> 16) & 0xff, regbase + PPIDIO_DATA_REG(2));
	}
	/* All three ports are read back, so the result is what the chip reports, not the saved state.
	   Bytes 0x12, 0x34 and 0x56 give 0x563412. */
	v = inb(regbase + PPIDIO_DATA_REG(0));
	v |= inb(regbase + PPIDIO_DATA_REG(1)) << 8;
	v |= inb(regbase + PPIDIO_DATA_REG(2)) << 16;
	data[1] = v;
	return (int)insn->n;
}

/* Builds the whole control word from io_bits. For 0x0f00ff, port A and the low half of C are
   outputs, so only the B and high C input bits are added. */
static void subdev_ppidio_do_config(struct comedi_subdevice *s)
{
	struct subdev_ppidio_private *spriv = s->private;
	int config = PPIDIO_CTRL_CW;

	/* A line that is not an output is an input. */
	if (!(s->io_bits & 0x0000ff))
		config |= PPIDIO_CTRL_A_IO;
	if (!(s->io_bits & 0x00ff00))
		config |= PPIDIO_CTRL_B_IO;
	if (!(s->io_bits & 0x0f0000))
		config |= PPIDIO_CTRL_C_LO_IO;
	if (!(s->io_bits & 0xf00000))
		config |= PPIDIO_CTRL_C_HI_IO;
	outb((u8)config, spriv->regbase + PPIDIO_CTRL_REG);
}

static int subdev_ppidio_insn_config(struct comedi_device *dev,
				     struct comedi_subdevice *s,
				     struct comedi_insn *insn, unsigned int *data)
{
	unsigned int chan = CR_CHAN(insn->chanspec);
	unsigned int mask;

	(void)dev;
	if (chan >= 24)
		return -EINVAL;
	/* Direction belongs to a group, not a line: configuring channel 18 switches channels 16 to 19. */
	if (chan < 8)
		mask = 0x0000ff;
	else if (chan < 16)
		mask = 0x00ff00;
	else if (chan < 20)
		mask = 0x0f0000;
	else
		mask = 0xf00000;

	switch (data[0]) {
	case INSN_CONFIG_DIO_INPUT:
		s->io_bits &= ~mask;
		break;
	case INSN_CONFIG_DIO_OUTPUT:
		s->io_bits |= mask;
		break;
	/* Returns early, since a query must not rewrite the control register. */
	case INSN_CONFIG_DIO_QUERY:
		data[1] = (s->io_bits & mask) ? 1 : 0;
		return (int)insn->n;
	default:
		return -EINVAL;
	}
	subdev_ppidio_do_config(s);
	return (int)insn->n;
}

int subdev_ppidio_io_init(struct comedi_device *dev, struct comedi_subdevice *s,
			  unsigned long regbase)
{
	struct subdev_ppidio_private *spriv;
	int err;

	(void)dev;
	/* An injected failure returns before anything is allocated or changed. */
	err = sim_fault_hit("subdev_ppidio_io_init");
	if (err)
		return err;
	spriv = comedi_alloc_spriv(s, sizeof(*spriv));
	if (!spriv)
		return -ENOMEM;
	spriv->regbase = regbase;

	s->type = COMEDI_SUBD_DIO;
	s->subdev_flags = SDF_READABLE | SDF_WRITABLE;
	s->n_chan = 24;
	s->range_table = &range_digital;
	s->maxdata = 1;
	s->insn_bits = subdev_ppidio_insn;
	s->insn_config = subdev_ppidio_insn_config;

	/* All lines start as inputs. */
	s->io_bits = 0;
	/* Needs regbase and io_bits already set, as it uses both. */
	subdev_ppidio_do_config(s);
	return 0;
}

unsigned long subdev_ppidio_regbase(struct comedi_subdevice *s)
{
	struct subdev_ppidio_private *spriv = s->private;

	return spriv->regbase;
}

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("comedi support for standalone PPI chips");
