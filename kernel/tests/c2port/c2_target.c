/*
 * The simulated board and C2 target. See c2_target.h.
 *
 * Frames are decoded at each rising edge of C2CK from the level the host
 * drives on C2D; the target puts its own bits on C2D at the same edge, so
 * the host reads them after the strobe. A low phase of 20 us or more is a
 * reset.
 */
#include <linux/c2port.h>
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/irqflags.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sim/sim.h>

#include "c2_target.h"

#define REG_DEVICEID	0x00
#define REG_REVID	0x01
#define REG_FPCTL	0x02
#define REG_FPDAT	0xB4

#define RESET_LOW_NS	20000ULL
#define STROBE_MAX_NS	5000ULL

#define STATUS_OK	0x0D
#define STATUS_REFUSED	0x00

enum field { F_IDLE, F_INS, F_LEN, F_HOST_DATA, F_WAIT, F_TARGET_DATA, F_STOP };
/* The values equal the two INS bits as strobe() collects them, first bit lowest: levels 0 then 1
   give 2, an address read. */
enum frame { FR_DATA_READ = 0, FR_DATA_WRITE = 1, FR_ADDR_READ = 2, FR_ADDR_WRITE = 3 };
enum fp_state { FP_IDLE, FP_PARAMS, FP_WRITE_DATA, FP_ERASE_CODE };

struct c2_target {
	/* Embedded rather than pointed to, so that target_of can get from the port's ops pointer back
	   to the target. The port must therefore be registered with this very address. */
	struct c2port_ops ops;
	struct c2port_device *port;
	struct c2_target_knobs knobs;
	struct c2_target_stats stats;
	char last_error[160];

	/* lines */
	int board_access;
	int host_ck;		/* level the host sets on C2CK */
	int ck;			/* level the target sees */
	int host_dir;		/* 0: host drives C2D */
	int host_level;
	int target_drives;
	int target_out;
	unsigned long long fall_ns;
	/* Compared at the rising edge. A changed count shows that interrupts went on and off again in
	   between, even when both edges find them off. */
	unsigned long irq_count_at_fall;
	int irqs_off_at_fall;

	/* frame decoder */
	enum field field;
	enum frame frame;
	int bits;
	unsigned int shift;	/* bits being collected or sent */
	int wait_count;
	pthread_t frame_thread;

	/* registers */
	unsigned char ar;
	/* 1 after 0x02 was written to FPCTL, while 0x01 is awaited */
	int fpctl_step;
	int flash_enabled;
	unsigned long long enable_ns;
	/* Address reads that will still report InBusy, and below it those that must pass before
	   OutReady. Both count polls rather than time. */
	int busy_countdown;
	int ready_countdown;
	unsigned char queue[512];
	/* A ring: q_head is the next byte to read, q_len how many are waiting. */
	size_t q_head, q_len;

	/* flash programming interface */
	enum fp_state fp;
	unsigned char fp_cmd;
	unsigned char params[3];
	int nparams;
	unsigned int waddr, wremain;

	unsigned char *flash;
	size_t flash_size;

	/* Every byte written to FPDAT, whether or not the command it belongs to was accepted. */
	unsigned char *fpdat_log;
	size_t fpdat_len, fpdat_cap;
	char trace[1024];
};

static struct c2_target *target_of(struct c2port_device *dev)
{
	return container_of(dev->ops, struct c2_target, ops);
}

static void fail(struct c2_target *t, unsigned long long *counter, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));
/* Every failure is counted, but last_error keeps just the latest message. Failing does not stop
   the decoder; callers carry on with the frame. */
static void fail(struct c2_target *t, unsigned long long *counter, const char *fmt, ...)
{
	va_list ap;

	(*counter)++;
	va_start(ap, fmt);
	vsnprintf(t->last_error, sizeof(t->last_error), fmt, ap);
	va_end(ap);
}

#define protocol_error(t, ...)	fail(t, &(t)->stats.protocol_errors, __VA_ARGS__)
#define timing_error(t, ...)	fail(t, &(t)->stats.timing_errors, __VA_ARGS__)

static void trace(struct c2_target *t, const char *op, int arg)
{
	size_t len = strlen(t->trace);

	/* Entries are dropped whole once the text reaches 1000 characters, so the trace does not end
	   in half an entry. */
	if (len + 24 < sizeof(t->trace))
		snprintf(t->trace + len, sizeof(t->trace) - len, "%s(%d) ", op, arg);
}

/* ---- Registers and the flash programming interface ------------------- */

static void queue_put(struct c2_target *t, unsigned char byte)
{
	if (t->q_len == sizeof(t->queue)) {
		protocol_error(t, "output queue overflow");
		return;
	}
	/* The OutReady delay starts when the queue goes from empty to filled. Data queued behind a
	   status byte thus becomes ready along with it. */
	if (!t->q_len)
		t->ready_countdown = t->knobs.out_ready_reads;
	t->queue[(t->q_head + t->q_len++) % sizeof(t->queue)] = byte;
}

static void queue_clear(struct c2_target *t)
{
	t->q_head = t->q_len = 0;
}

/* which is 1 for the answer to a command and 2 for the answer to its parameters, matched against
   refuse_at. Programming that is not enabled is refused before the knobs are looked at. */
static unsigned char status_for(struct c2_target *t, int which)
{
	if (!t->flash_enabled)
		return STATUS_REFUSED;
	if (t->knobs.refuse_status && t->knobs.refuse_at == which)
		return (unsigned char)t->knobs.refuse_status;
	return STATUS_OK;
}

static void fp_command(struct c2_target *t, unsigned char cmd)
{
	unsigned char status;

	/* Output the host left unread from the previous command is dropped, so the next byte it reads
	   is this command's status. */
	queue_clear(t);
	t->fp_cmd = cmd;
	t->nparams = 0;
	if (t->flash_enabled && sim_clock_ns() - t->enable_ns < t->knobs.settle_ns)
		timing_error(t, "flash command %u ns after programming was enabled",
			     (unsigned int)(sim_clock_ns() - t->enable_ns));
	switch (cmd) {
	case 0x06:
	case 0x07:
	case 0x03:
		status = status_for(t, 1);
		queue_put(t, status);
		/* A refused command leaves the state at FP_IDLE, so the next byte written is taken as a
		   new command, not as a parameter. */
		if (status == STATUS_OK)
			t->fp = cmd == 0x03 ? FP_ERASE_CODE : FP_PARAMS;
		break;
	default:
		queue_put(t, STATUS_REFUSED);
		break;
	}
}

/* Runs once three parameters are in: address high, address low, length. For 0x01, 0x40, 0x00 the
   block starts at 320 and, as length 0 means 256, ends before 576. */
static void fp_block(struct c2_target *t)
{
	unsigned int addr = t->params[0] << 8 | t->params[1];
	unsigned int len = t->params[2] ? t->params[2] : 256;
	unsigned char status = status_for(t, 2);
	unsigned int i;

	/* Back to idle first, so that a refusal or a read ends the command here; an accepted write
	   moves on to FP_WRITE_DATA below. */
	t->fp = FP_IDLE;
	if (addr + len > t->flash_size)
		status = STATUS_REFUSED;
	queue_put(t, status);
	if (status != STATUS_OK)
		return;
	if (t->fp_cmd == 0x06) {
		/* The whole block is queued at once behind its status. Even with the command's status
		   still unread that is 258 bytes, which fits the 512-byte queue. */
		for (i = 0; i < len; i++)
			queue_put(t, t->flash[addr + i]);
		t->stats.flash_bytes_read += len;
	} else {
		t->waddr = addr;
		t->wremain = len;
		t->fp = FP_WRITE_DATA;
	}
}

/* Takes one byte written to FPDAT. What it means depends on fp: a command, a parameter, data to
   program, or part of the erase sequence. A byte written while busy is reported but still
   processed. */
static void fpdat_write(struct c2_target *t, unsigned char byte)
{
	if (t->fpdat_len == t->fpdat_cap) {
		t->fpdat_cap = t->fpdat_cap ? 2 * t->fpdat_cap : 256;
		t->fpdat_log = realloc(t->fpdat_log, t->fpdat_cap);
		if (!t->fpdat_log)
			abort();
	}
	t->fpdat_log[t->fpdat_len++] = byte;

	if (t->busy_countdown > 0 || t->knobs.in_busy_stuck)
		protocol_error(t, "FPDAT written while InBusy");
	t->busy_countdown = t->knobs.in_busy_reads;

	switch (t->fp) {
	case FP_IDLE:
		fp_command(t, byte);
		break;
	case FP_PARAMS:
		/* fp_command cleared nparams and fp_block leaves this state at the third byte, so the
		   index stays within params. */
		t->params[t->nparams++] = byte;
		if (t->nparams == 3)
			fp_block(t);
		break;
	case FP_WRITE_DATA:
		/* Programming can only clear bits, as on real flash. */
		t->flash[t->waddr++] &= byte;
		t->stats.flash_bytes_written++;
		/* The status of a block write is queued after its last byte, so the host has nothing to
		   read until all the data is in. */
		if (--t->wremain == 0) {
			t->fp = FP_IDLE;
			queue_put(t, STATUS_OK);
		}
		break;
	case FP_ERASE_CODE:
		/* The three bytes are judged together, after the last one. Any mismatch queues a refusal
		   and leaves the flash as it was. */
		t->params[t->nparams++] = byte;
		if (t->nparams == 3) {
			t->fp = FP_IDLE;
			if (t->params[0] == 0xDE && t->params[1] == 0xAD && t->params[2] == 0xA5) {
				memset(t->flash, 0xff, t->flash_size);
				t->stats.erases++;
				queue_put(t, STATUS_OK);
			} else {
				queue_put(t, STATUS_REFUSED);
			}
		}
		break;
	}
}

static void write_register(struct c2_target *t, unsigned char byte)
{
	switch (t->ar) {
	case REG_FPCTL:
		/* Programming is enabled by 0x02 directly followed by 0x01. Any other byte starts the
		   sequence over, itself included: 0x02, 0x02, 0x01 does not enable it. */
		if (t->fpctl_step == 0 && byte == 0x02) {
			t->fpctl_step = 1;
		} else if (t->fpctl_step == 1 && byte == 0x01) {
			t->fpctl_step = 0;
			t->flash_enabled = 1;
			t->enable_ns = sim_clock_ns();
			t->stats.enable_ns = t->enable_ns;
			t->stats.flash_enabled = 1;
		} else {
			t->fpctl_step = 0;
		}
		break;
	case REG_FPDAT:
		fpdat_write(t, byte);
		break;
	default:
		break;
	}
}

static unsigned char read_register(struct c2_target *t)
{
	unsigned char byte;

	switch (t->ar) {
	case REG_DEVICEID:
		return t->knobs.dev_id;
	case REG_REVID:
		return t->knobs.rev_id;
	case REG_FPDAT:
		if (!t->q_len) {
			protocol_error(t, "FPDAT read with nothing to read");
			return 0;
		}
		/* An early read is reported but still takes the byte off the queue, so the later bytes
		   stay in step with the host. */
		if (t->ready_countdown > 0 || t->knobs.out_ready_never)
			protocol_error(t, "FPDAT read before OutReady");
		byte = t->queue[t->q_head];
		t->q_head = (t->q_head + 1) % sizeof(t->queue);
		t->q_len--;
		return byte;
	default:
		return 0;
	}
}

/* The byte an address read returns: InBusy and OutReady. */
static unsigned char status_byte(struct c2_target *t)
{
	/* Sampled before the countdown moves, and OutReady waits for InBusy to clear. With both
	   countdowns at 1 and a byte queued, successive address reads return 0x02, 0x00 and 0x01. */
	int busy = t->knobs.in_busy_stuck || t->busy_countdown > 0;
	int ready = 0;

	if (t->busy_countdown > 0)
		t->busy_countdown--;
	if (!busy && t->q_len && !t->knobs.out_ready_never) {
		if (t->ready_countdown > 0)
			t->ready_countdown--;
		else
			ready = 1;
	}
	return (busy ? 0x02 : 0) | (ready ? 0x01 : 0);
}

/* Drops the frame, the command in progress and its output, and disables programming. Flash
   contents, knobs and the FPDAT log survive. */
static void target_reset(struct c2_target *t)
{
	t->field = F_IDLE;
	t->target_drives = 0;
	t->ar = 0;
	t->fpctl_step = 0;
	t->flash_enabled = 0;
	t->stats.flash_enabled = 0;
	t->busy_countdown = 0;
	t->fp = FP_IDLE;
	queue_clear(t);
}

/* ---- Frame decoder ---------------------------------------------------- */

static void host_must_drive(struct c2_target *t, const char *what)
{
	if (t->host_dir != 0)
		protocol_error(t, "%s strobed with C2D released", what);
}

static void host_must_release(struct c2_target *t, const char *what)
{
	if (t->host_dir == 0)
		protocol_error(t, "host drives C2D during %s", what);
}

/* Called at the STOP strobe, so frames that were aborted or cut off by a reset are missing from
   these counts. */
static void frame_done(struct c2_target *t)
{
	t->stats.frames++;
	switch (t->frame) {
	case FR_ADDR_WRITE:
		t->stats.address_writes++;
		break;
	case FR_ADDR_READ:
		t->stats.address_reads++;
		break;
	case FR_DATA_WRITE:
		t->stats.data_writes++;
		break;
	case FR_DATA_READ:
		t->stats.data_reads++;
		break;
	}
}

/* Advances the decoder by one rising edge. Address frames skip LENGTH and WAIT: an address write
   takes 1 + 2 + 8 + 1 = 12 strobes. A data frame whose first WAIT strobe is answered takes 15.
   Reads send their data after WAIT, writes before it. */
static void strobe(struct c2_target *t)
{
	switch (t->field) {
	case F_IDLE:
		/* START */
		if (t->host_dir == 0)
			protocol_error(t, "START with the host driving C2D");
		t->field = F_INS;
		t->bits = 0;
		t->shift = 0;
		t->frame_thread = pthread_self();
		break;

	case F_INS:
		host_must_drive(t, "INS");
		t->shift |= (unsigned int)t->host_level << t->bits;
		if (++t->bits == 2) {
			t->frame = (enum frame)t->shift;
			t->bits = 0;
			t->shift = 0;
			if (t->frame == FR_ADDR_WRITE)
				t->field = F_HOST_DATA;
			else if (t->frame == FR_ADDR_READ)
				t->field = F_TARGET_DATA;
			else
				t->field = F_LEN;
		}
		break;

	case F_LEN:
		host_must_drive(t, "LENGTH");
		t->shift |= (unsigned int)t->host_level << t->bits;
		if (++t->bits == 2) {
			if (t->shift != 0)
				protocol_error(t, "LENGTH field %u: only one-byte transfers", t->shift);
			t->bits = 0;
			t->shift = 0;
			t->wait_count = 0;
			t->field = t->frame == FR_DATA_WRITE ? F_HOST_DATA : F_WAIT;
		}
		break;

	case F_HOST_DATA:
		host_must_drive(t, "DATA");
		t->shift |= (unsigned int)t->host_level << t->bits;
		if (++t->bits == 8) {
			t->bits = 0;
			if (t->frame == FR_ADDR_WRITE) {
				t->ar = (unsigned char)t->shift;
				t->field = F_STOP;
			} else {
				t->wait_count = 0;
				t->field = F_WAIT;
			}
		}
		break;

	case F_WAIT:
		host_must_release(t, "WAIT");
		t->wait_count++;
		t->stats.last_wait_strobes = t->wait_count;
		t->target_drives = 1;
		/* With wait_low_strobes at 2, the first two WAIT strobes answer 0 and the third answers 1. */
		if (t->knobs.never_answer_wait || t->wait_count <= t->knobs.wait_low_strobes) {
			t->target_out = 0;
			break;
		}
		t->target_out = 1;
		/* The register is written when WAIT is answered, not when the last data bit arrives. A
		   write the host gives up on during WAIT therefore has no effect. */
		if (t->frame == FR_DATA_WRITE) {
			write_register(t, (unsigned char)t->shift);
			t->field = F_STOP;
		} else {
			t->shift = read_register(t);
			t->bits = 0;
			t->field = F_TARGET_DATA;
		}
		break;

	case F_TARGET_DATA:
		host_must_release(t, "target DATA");
		/* The status is taken once, at the first bit, so the countdowns move one step per address
		   read and the byte cannot change while it is shifted out. */
		if (t->bits == 0 && t->frame == FR_ADDR_READ)
			t->shift = status_byte(t);
		t->target_drives = 1;
		t->target_out = (t->shift >> t->bits) & 1;
		/* C2D stays driven after the eighth bit, because the host samples it after the strobe;
		   STOP releases it. */
		if (++t->bits == 8)
			t->field = F_STOP;
		break;

	case F_STOP:
		host_must_release(t, "STOP");
		t->target_drives = 0;
		frame_done(t);
		t->field = F_IDLE;
		break;
	}
}

/* Measures the low phase between a falling and a rising edge and passes it on as a reset or a
   strobe. Setting the level the line already has is no edge. */
static void clock_edge(struct c2_target *t, int level)
{
	unsigned long long now = sim_clock_ns();

	if (level == t->ck)
		return;
	t->ck = level;
	if (!level) {
		t->fall_ns = now;
		t->irq_count_at_fall = sim_irq_disable_count();
		t->irqs_off_at_fall = sim_irqs_disabled();
		if (!t->irqs_off_at_fall)
			timing_error(t, "C2CK taken low with interrupts on");
		return;
	}

	/* Rising edge: what was the low phase? */
	{
		unsigned long long low = now - t->fall_ns;
		/* True only if interrupts were off at both edges and were not disabled anew in between. */
		int irqs_off = t->irqs_off_at_fall && sim_irqs_disabled() &&
			       sim_irq_disable_count() == t->irq_count_at_fall;

		if (!sim_irqs_disabled())
			timing_error(t, "C2CK raised with interrupts on");
		else if (sim_irq_disable_count() != t->irq_count_at_fall)
			timing_error(t, "interrupts were on during a C2CK low phase");

		if (low >= RESET_LOW_NS) {
			t->stats.resets++;
			t->stats.last_reset_low_ns = low;
			t->stats.last_reset_irqs_off = irqs_off;
			/* A reset returns before the strobe statistics, so min_low_ns and max_low_ns leave it
			   out, and its rising edge is not decoded as START. */
			target_reset(t);
			return;
		}
		/* Reported, yet still decoded as a strobe: 8000 ns low gives a timing error and also moves
		   the frame on by one step. */
		if (low > STROBE_MAX_NS)
			timing_error(t, "C2CK low for %llu ns: neither a strobe nor a reset", low);
		t->stats.strobes++;
		if (!t->stats.min_low_ns || low < t->stats.min_low_ns)
			t->stats.min_low_ns = low;
		if (low > t->stats.max_low_ns)
			t->stats.max_low_ns = low;
		strobe(t);
	}
}

static void count_line_op(struct c2_target *t)
{
	t->stats.line_ops++;
	if (!t->board_access)
		t->stats.line_ops_off++;
}

/* A frame belongs to the thread that strobed its START. Between frames any thread may use the
   lines. */
static void check_thread(struct c2_target *t)
{
	if (t->field != F_IDLE && !pthread_equal(t->frame_thread, pthread_self()))
		protocol_error(t, "line operation from another thread in the middle of a frame");
}

/* ---- The board's line operations -------------------------------------- */

static DEFINE_MUTEX(board_lock);

static void board_access(struct c2port_device *dev, int status)
{
	struct c2_target *t = target_of(dev);

	if (t->knobs.board_lock)
		mutex_lock(&board_lock);
	trace(t, "access", status);
	t->board_access = !!status;
	if (t->knobs.absent)
		goto out;
	/* A released C2CK is pulled high. */
	if (status && !t->host_ck)
		timing_error(t, "lines taken with C2CK low");
	/* Turning the port off lets C2CK rise. If the host had left it low, that is a rising edge and
	   ends the low phase like any other. */
	clock_edge(t, status ? t->host_ck : 1);
out:
	if (t->knobs.board_lock)
		mutex_unlock(&board_lock);
}

static void board_c2ck_set(struct c2port_device *dev, int status)
{
	struct c2_target *t = target_of(dev);

	count_line_op(t);
	/* Kept even while the port is off, since board_access applies this level when the lines are
	   taken again. */
	t->host_ck = !!status;
	if (!t->board_access) {
		trace(t, "c2ck_set", status);
		if (!status)
			protocol_error(t, "C2CK driven low while the port is off");
		return;
	}
	if (t->knobs.absent)
		return;
	check_thread(t);
	clock_edge(t, t->host_ck);
}

static void board_c2d_dir(struct c2port_device *dev, int dir)
{
	struct c2_target *t = target_of(dev);

	count_line_op(t);
	/* Turnarounds inside a frame are left out, so the trace shows the changes made between frames. */
	if (t->field == F_IDLE)
		trace(t, "c2d_dir", dir);
	if (!t->board_access) {
		protocol_error(t, "C2D direction changed while the port is off");
		return;
	}
	t->host_dir = dir ? 1 : 0;
	if (t->knobs.absent)
		return;
	check_thread(t);
	if (dir) {
		/* The host lets go only where the target's turn begins. */
		if (t->field == F_INS || t->field == F_LEN || t->field == F_HOST_DATA)
			protocol_error(t, "host releases C2D in the middle of its own field");
		return;
	}
	switch (t->field) {
	case F_INS:
		/* No INS bit seen yet means that START has just passed, which is where the host is
		   expected to take the line. */
		if (t->bits)
			protocol_error(t, "host takes C2D in the middle of INS");
		break;
	case F_WAIT:
		/* The host gave up waiting; the last strobe began a new frame. */
		t->stats.aborted_frames++;
		/* The strobe meant as the new START was counted as a WAIT strobe, so it is taken off
		   again: 21 counted means 20 real ones. The decoder goes straight to INS because that
		   START has already happened. */
		t->stats.last_wait_strobes = t->wait_count - 1;
		t->target_drives = 0;
		t->field = F_INS;
		t->bits = 0;
		t->shift = 0;
		t->frame_thread = pthread_self();
		break;
	default:
		protocol_error(t, "host takes C2D outside the start of a frame");
		break;
	}
}

static int board_c2d_get(struct c2port_device *dev)
{
	struct c2_target *t = target_of(dev);

	count_line_op(t);
	if (!t->board_access) {
		protocol_error(t, "C2D read while the port is off");
		return 1;
	}
	if (t->knobs.absent)
		return t->knobs.absent_level;
	check_thread(t);
	if (t->host_dir == 0) {
		protocol_error(t, "C2D read while the host drives it");
		return t->host_level;
	}
	/* Released and undriven, C2D is pulled high. */
	return t->target_drives ? t->target_out : 1;
}

static void board_c2d_set(struct c2port_device *dev, int status)
{
	struct c2_target *t = target_of(dev);

	count_line_op(t);
	if (!t->board_access) {
		protocol_error(t, "C2D driven while the port is off");
		return;
	}
	t->host_level = !!status;
	if (!t->knobs.absent)
		check_thread(t);
}

/* ---- Fixture API ------------------------------------------------------- */

struct c2_target *c2_target_create(unsigned short block_size, unsigned short blocks_num)
{
	struct c2_target *t = calloc(1, sizeof(*t));

	if (!t)
		abort();
	/* The cast comes before the product, as two large unsigned shorts multiplied as int could
	   overflow. */
	t->flash_size = (size_t)block_size * blocks_num;
	/* For a larger geometry flash stays NULL while flash_size still gives the full product. */
	if (t->flash_size <= C2_TARGET_FLASH_MAX) {
		t->flash = malloc(t->flash_size ? t->flash_size : 1);
		if (!t->flash)
			abort();
		memset(t->flash, 0xff, t->flash_size);
	}
	t->ops.block_size = block_size;
	t->ops.blocks_num = blocks_num;
	/* Both lines start high with C2D released, so taking the port for the first time makes no
	   clock edge. */
	t->host_ck = 1;
	t->ck = 1;
	t->host_dir = 1;
	t->host_level = 1;
	t->knobs.dev_id = 10;
	t->knobs.rev_id = 1;
	/* Has no effect until refuse_status is set to something other than 0. */
	t->knobs.refuse_at = 1;
	t->knobs.settle_ns = 20000000ULL;
	return t;
}

void c2_target_destroy(struct c2_target *t)
{
	if (!t)
		return;
	/* Must come first: the port's ops live inside t, and its callbacks use t until the port is
	   gone. */
	c2_target_unregister(t);
	free(t->flash);
	free(t->fpdat_log);
	free(t);
}

struct c2_target_knobs *c2_target_knobs(struct c2_target *t)
{
	return &t->knobs;
}

const struct c2_target_stats *c2_target_stats(struct c2_target *t)
{
	return &t->stats;
}

void c2_target_clear_stats(struct c2_target *t)
{
	/* These two describe the target's present state rather than count events, so they outlive the
	   clearing. */
	int enabled = t->stats.flash_enabled;
	unsigned long long enable_ns = t->stats.enable_ns;

	memset(&t->stats, 0, sizeof(t->stats));
	t->stats.flash_enabled = enabled;
	t->stats.enable_ns = enable_ns;
	t->last_error[0] = '\0';
}

const char *c2_target_last_error(struct c2_target *t)
{
	return t->last_error;
}

unsigned char *c2_target_flash(struct c2_target *t)
{
	return t->flash;
}

size_t c2_target_flash_size(struct c2_target *t)
{
	return t->flash_size;
}

const unsigned char *c2_target_fpdat_log(struct c2_target *t, size_t *len)
{
	*len = t->fpdat_len;
	/* NULL until the first byte is logged. A later FPDAT write may move the buffer, so fetch the
	   pointer again after more traffic. */
	return t->fpdat_log;
}

void c2_target_clear_fpdat_log(struct c2_target *t)
{
	t->fpdat_len = 0;
}

const char *c2_target_trace(struct c2_target *t)
{
	return t->trace;
}

void c2_target_clear_trace(struct c2_target *t)
{
	t->trace[0] = '\0';
}

/* Returns the new port's id or a negative errno. Each bit in missing_ops leaves one callback NULL,
   and no_ops passes no table at all. On failure t->port is not touched. */
int c2_target_register_ops(struct c2_target *t, const char *name, unsigned int missing_ops,
			   int no_ops)
{
	struct c2port_device *port;

	t->ops.access = (missing_ops & C2_OP_ACCESS) ? NULL : board_access;
	t->ops.c2d_dir = (missing_ops & C2_OP_C2D_DIR) ? NULL : board_c2d_dir;
	t->ops.c2d_get = (missing_ops & C2_OP_C2D_GET) ? NULL : board_c2d_get;
	t->ops.c2d_set = (missing_ops & C2_OP_C2D_SET) ? NULL : board_c2d_set;
	t->ops.c2ck_set = (missing_ops & C2_OP_C2CK_SET) ? NULL : board_c2ck_set;

	port = c2port_device_register(name, no_ops ? NULL : &t->ops, t);
	if (IS_ERR(port))
		return (int)PTR_ERR(port);
	c2_target_attach(t, port);
	return port->id;
}

/* For callers that register the port themselves. They must then call c2_target_attach, or
   c2_target_unregister and c2_target_destroy will not know of the port. */
struct c2port_ops *c2_target_board_ops(struct c2_target *t)
{
	t->ops.access = board_access;
	t->ops.c2d_dir = board_c2d_dir;
	t->ops.c2d_get = board_c2d_get;
	t->ops.c2d_set = board_c2d_set;
	t->ops.c2ck_set = board_c2ck_set;
	return &t->ops;
}

void c2_target_attach(struct c2_target *t, struct c2port_device *port)
{
	port->private_data = t;
	t->port = port;
}

int c2_target_register(struct c2_target *t, const char *name)
{
	return c2_target_register_ops(t, name, 0, 0);
}

void c2_target_unregister(struct c2_target *t)
{
	if (t->port) {
		c2port_device_unregister(t->port);
		/* Makes a second call do nothing, so a test may unregister first and destroy the target
		   later. */
		t->port = NULL;
	}
}

void c2_target_unregister_under_board_lock(struct c2_target *t)
{
	/* The same mutex board_access takes when knobs.board_lock is set, here held around the whole
	   unregistration. */
	mutex_lock(&board_lock);
	c2_target_unregister(t);
	mutex_unlock(&board_lock);
}

int c2_target_port_id(struct c2_target *t)
{
	return t->port ? t->port->id : -1;
}

long long c2_target_port_devt(struct c2_target *t)
{
	return t->port ? (long long)t->port->dev->devt : -1;
}

const char *c2_target_mutex_name(struct c2_target *t)
{
	return t->port ? t->port->mutex.name : NULL;
}

int c2_target_board_access(struct c2_target *t)
{
	return t->board_access;
}

int c2_target_port_locked(struct c2_target *t)
{
	/* Tells whether anyone holds the mutex, not whether the caller does. */
	return t->port && mutex_is_locked(&t->port->mutex);
}

void c2_target_unregister_null(void)
{
	c2port_device_unregister(NULL);
}

/* One valid strobe made directly through the ops: 1 us low with interrupts off throughout. The
   port must be registered and its lines taken. */
static void probe_strobe(struct c2_target *t)
{
	local_irq_disable();
	t->ops.c2ck_set(t->port, 0);
	udelay(1);
	t->ops.c2ck_set(t->port, 1);
	local_irq_enable();
	udelay(1);
}

static void *probe_other_thread(void *arg)
{
	probe_strobe(arg);
	return NULL;
}

/* Returns how many protocol errors a second thread's strobe causes in the middle of a frame. From
   an idle, present target with C2D released that is 2, one for each C2CK change. If the thread
   cannot be created it is 0. */
unsigned long long c2_target_interleave_probe(struct c2_target *t)
{
	unsigned long long before = t->stats.protocol_errors;
	pthread_t other;

	/* START and INS bit 1 here, the second INS strobe elsewhere. */
	probe_strobe(t);
	t->ops.c2d_dir(t->port, 0);
	t->ops.c2d_set(t->port, 1);
	probe_strobe(t);
	if (pthread_create(&other, NULL, probe_other_thread, t) == 0)
		pthread_join(other, NULL);
	/* Put the target back to a clean state: reset, then release C2D. */
	local_irq_disable();
	t->ops.c2ck_set(t->port, 0);
	/* Longer than the 20 us limit, so this low phase counts as a reset and drops the half-sent
	   frame. */
	udelay(25);
	t->ops.c2ck_set(t->port, 1);
	local_irq_enable();
	/* Done after the reset, because the decoder was in F_HOST_DATA before it and would have
	   reported the release as one more error. */
	t->ops.c2d_dir(t->port, 1);
	return t->stats.protocol_errors - before;
}
