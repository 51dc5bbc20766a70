/*
 * A simulated C2 target behind a simulated board: the board's five line
 * operations are all the target sees, together with the calling thread's
 * virtual clock. It decodes frames from the clock edges and answers like a
 * Silicon Labs microcontroller with a flash programming interface.
 *
 * Plain C; usable from C++ without any kernel header.
 */
#ifndef C2_TARGET_H
#define C2_TARGET_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct c2_target;

/* Knobs: change them between operations, not during one. */
struct c2_target_knobs {
  unsigned char dev_id;  /* register 0x00 */
  unsigned char rev_id;  /* register 0x01 */
  int wait_low_strobes;  /* WAIT strobes that read low before the answer */
  int never_answer_wait; /* WAIT never ends */
  int in_busy_reads;     /* address reads showing InBusy after each FPDAT write */
  int in_busy_stuck;     /* InBusy never clears */
  int out_ready_reads;   /* address reads showing OutReady clear before it is set */
  int out_ready_never;   /* OutReady never set */
  int refuse_status;     /* status byte sent instead of 0x0D (0: accept) */
  int refuse_at;         /* which status is refused: 1 the command's, 2 the block's */
  int absent;            /* nobody on the bus: C2D reads absent_level */
  int absent_level;
  unsigned long long settle_ns; /* time needed after enabling flash programming */
  int board_lock;               /* access() runs under the board's own mutex, "board_lock" */
};

/* Counters and the host checks. */
struct c2_target_stats {
  unsigned long long strobes; /* clock pulses below the reset length */
  unsigned long long resets;
  unsigned long long frames; /* complete frames (with STOP) */
  unsigned long long address_writes, address_reads, data_writes, data_reads;
  unsigned long long aborted_frames;    /* data frames the host gave up in WAIT */
  unsigned long long last_wait_strobes; /* WAIT length of the last data frame */
  unsigned long long flash_bytes_read, flash_bytes_written;
  unsigned long long erases;
  unsigned long long protocol_errors;        /* broken frames, bus conflicts, misuse */
  unsigned long long timing_errors;          /* interrupts on in a low phase, bad pulses */
  unsigned long long min_low_ns, max_low_ns; /* low phases of clock strobes */
  unsigned long long last_reset_low_ns;
  int last_reset_irqs_off;
  unsigned long long enable_ns;    /* when flash programming was last enabled */
  int flash_enabled;               /* as the target sees it */
  unsigned long long line_ops;     /* c2ck_set, c2d_dir, c2d_get, c2d_set calls */
  unsigned long long line_ops_off; /* of those, made while the board's access was 0 */
};

/* A layout larger than C2_TARGET_FLASH_MAX gets no flash memory: such a
 * target is for registration tests only and must not be read or written. */
#define C2_TARGET_FLASH_MAX (16u << 20)
struct c2_target *c2_target_create(unsigned short block_size, unsigned short blocks_num);
/* Unregisters the port if it is still registered. */
void c2_target_destroy(struct c2_target *t);

struct c2_target_knobs *c2_target_knobs(struct c2_target *t);
const struct c2_target_stats *c2_target_stats(struct c2_target *t);
void c2_target_clear_stats(struct c2_target *t);
/* The last protocol or timing error, "" when none. */
const char *c2_target_last_error(struct c2_target *t);

unsigned char *c2_target_flash(struct c2_target *t);
size_t c2_target_flash_size(struct c2_target *t);

/* Bytes written to FPDAT (commands, parameters, data) since the last clear. */
const unsigned char *c2_target_fpdat_log(struct c2_target *t, size_t *len);
void c2_target_clear_fpdat_log(struct c2_target *t);

/* The board-level calls (access, c2d_dir, and C2CK while the port is off)
 * as text, e.g. "c2ck_set(1) access(1) c2d_dir(1) ". */
const char *c2_target_trace(struct c2_target *t);
void c2_target_clear_trace(struct c2_target *t);

/* Registers the port; missing_ops is a mask of C2_OP_* whose operation is
 * left out, and no_ops passes no operations at all. Returns the port id
 * or a negative errno. */
#define C2_OP_ACCESS 0x01
#define C2_OP_C2D_DIR 0x02
#define C2_OP_C2D_GET 0x04
#define C2_OP_C2D_SET 0x08
#define C2_OP_C2CK_SET 0x10
int c2_target_register(struct c2_target *t, const char *name);
int c2_target_register_ops(struct c2_target *t, const char *name, unsigned int missing_ops,
                           int no_ops);
void c2_target_unregister(struct c2_target *t);
/* Unregisters the port while holding the board's lock (knobs.board_lock),
 * as a board driver's remove path might. */
void c2_target_unregister_under_board_lock(struct c2_target *t);
/* For a board driver that registers the port itself: the target's line
 * operations, and the port to drive them through once registered. */
struct c2port_ops *c2_target_board_ops(struct c2_target *t);
struct c2port_device;
void c2_target_attach(struct c2_target *t, struct c2port_device *port);
int c2_target_port_id(struct c2_target *t);
/* The device number of the port's class device (-1 when not registered). */
long long c2_target_port_devt(struct c2_target *t);
/* The lock class name of the port's mutex. */
const char *c2_target_mutex_name(struct c2_target *t);
/* c2port_device_unregister(NULL), as a board driver might call it. */
void c2_target_unregister_null(void);
/* Checks the target's own interleaving detector: begins a frame on the
 * target's port from one thread and strobes from another, with no lock.
 * Returns the protocol errors this produced (the port must be on). */
unsigned long long c2_target_interleave_probe(struct c2_target *t);
/* Whether the board currently holds the lines. */
int c2_target_board_access(struct c2_target *t);
/* Whether the port's mutex is held by anyone. */
int c2_target_port_locked(struct c2_target *t);

#ifdef __cplusplus
}
#endif

#endif /* C2_TARGET_H */
