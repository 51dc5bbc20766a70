/*
 * Per-thread CPU state: local interrupts, preemption, the virtual clock and
 * the checks that depend on them.
 */
#include <stdio.h>
#include <time.h>
#include <linux/bug.h>
#include <linux/delay.h>
#include <linux/irqflags.h>
#include <linux/kernel.h>
#include <linux/preempt.h>
#include <linux/rcupdate.h>
#include <linux/smp.h>
#include <sim/net.h>
#include <sim/sim.h>

#include "sim_internal.h"

/* Models a CPU for each thread: interrupt state, preemption count, RCU nesting and a clock that
   moves only when told to. Bottom-half disabling is folded into the preemption count, and RCU
   sections are also reported to the lock tracker. Sleeping functions pass through __might_sleep(),
   which checks this state and reports a sleep in atomic context. Since the state is thread-local,
   no locking is needed. */
static __thread struct sim_cpu this_cpu;

struct sim_cpu *sim_this_cpu(void)
{
	return &this_cpu;
}

/* Local interrupts. The flags word is the previous state: 1 = were off. */

void arch_local_irq_disable(void)
{
	/* Counts only changes from on to off, so nested disabling adds nothing. */
	if (!this_cpu.irqs_off)
		this_cpu.irq_disable_count++;
	this_cpu.irqs_off = true;
}

void arch_local_irq_enable(void)
{
	this_cpu.irqs_off = false;
}

unsigned long arch_local_save_flags(void)
{
	return this_cpu.irqs_off ? 1 : 0;
}

/* The flags are taken before disabling. A nested save thus returns 1, and its restore leaves
   interrupts off for the outer section. */
unsigned long arch_local_irq_save(void)
{
	unsigned long flags = arch_local_save_flags();

	arch_local_irq_disable();
	return flags;
}

void arch_local_irq_restore(unsigned long flags)
{
	if (flags)
		arch_local_irq_disable();
	else
		arch_local_irq_enable();
}

bool arch_irqs_disabled_flags(unsigned long flags)
{
	return flags != 0;
}

bool arch_irqs_disabled(void)
{
	return this_cpu.irqs_off;
}

int sim_irqs_disabled(void)
{
	return this_cpu.irqs_off;
}

unsigned long sim_irq_disable_count(void)
{
	return this_cpu.irq_disable_count;
}

/* Preemption. */

void preempt_count_add(int val)
{
	this_cpu.preempt_count += val;
}

void preempt_count_sub(int val)
{
	this_cpu.preempt_count -= val;
	/* Reset to zero after an underflow, so that one unbalanced call does not upset later checks. */
	if (this_cpu.preempt_count < 0) {
		this_cpu.preempt_count = 0;
		sim_report_bug("BUG: preemption count underflow");
	}
}

int preempt_count(void)
{
	return this_cpu.preempt_count;
}

int sim_preempt_count(void)
{
	return this_cpu.preempt_count;
}

/* The CPU number is stable only while the caller cannot be moved, so either preemption or
   interrupts must be off. */
unsigned int debug_smp_processor_id(void)
{
	if (!this_cpu.preempt_count && !this_cpu.irqs_off)
		sim_report_bug("BUG: using smp_processor_id() in preemptible [%08x] code",
			       this_cpu.preempt_count);
	return raw_smp_processor_id();
}

/* Bottom halves and RCU read sections. */

void local_bh_disable(void)
{
	preempt_count_add(SOFTIRQ_DISABLE_OFFSET);
}

void local_bh_enable(void)
{
	if (!(this_cpu.preempt_count & SOFTIRQ_MASK)) {
		sim_report_bug("BUG: local_bh_enable() without local_bh_disable()");
		return;
	}
	/* Enabling bottom halves runs pending softirqs, which needs
	 * interrupts on: with them off it is a fault even when none is
	 * pending. */
	WARN(this_cpu.irqs_off, "local_bh_enable() with interrupts disabled\n");
	preempt_count_sub(SOFTIRQ_DISABLE_OFFSET);
}

/* The two kinds of RCU read section are lock classes of their own. */
static int rcu_class, rcu_bh_class;
static const char rcu_key[] = "rcu_read_lock", rcu_bh_key[] = "rcu_read_lock_bh";

void rcu_read_lock(void)
{
	sim_lock_acquire(rcu_key, rcu_key, &rcu_class, rcu_key,
			 SIM_LOCK_READ_SECTION);
	this_cpu.rcu_depth++;
}

void rcu_read_unlock(void)
{
	/* An unmatched unlock is reported and ignored, so the depth never goes negative here. */
	if (this_cpu.rcu_depth <= 0) {
		sim_report_bug("BUG: rcu_read_unlock() outside a read section");
		return;
	}
	sim_lock_release(rcu_key);
	this_cpu.rcu_depth--;
}

void rcu_read_lock_bh(void)
{
	/* Bottom halves go off before the section opens and come back on after it closes, so they are
	   off throughout. */
	local_bh_disable();
	sim_lock_acquire(rcu_bh_key, rcu_bh_key, &rcu_bh_class, rcu_bh_key,
			 SIM_LOCK_READ_SECTION);
	this_cpu.rcu_bh_depth++;
}

void rcu_read_unlock_bh(void)
{
	if (this_cpu.rcu_bh_depth <= 0) {
		sim_report_bug("BUG: rcu_read_unlock_bh() outside a read section");
		return;
	}
	sim_lock_release(rcu_bh_key);
	this_cpu.rcu_bh_depth--;
	local_bh_enable();
}

int rcu_read_lock_held(void)
{
	return this_cpu.rcu_depth > 0;
}

/* Also true when bottom halves or interrupts are off without rcu_read_lock_bh();
   sim_rcu_bh_depth() counts explicit sections only. */
int rcu_read_lock_bh_held(void)
{
	return in_softirq() || irqs_disabled();
}

int sim_rcu_bh_depth(void)
{
	return this_cpu.rcu_bh_depth;
}

/*
 * An RCU read section is atomic too: a reader must not sleep. As the
 * kernel's, the report is rate-limited: at most one a second (of real
 * time) over all threads, so one faulty path that sleeps several times
 * gives one report; sim_reset() re-arms it.
 */
static long long might_sleep_last_ns = -1;

void sim_might_sleep_reset(void)
{
	__atomic_store_n(&might_sleep_last_ns, -1, __ATOMIC_SEQ_CST);
}

static bool might_sleep_ratelimit(void)
{
	struct timespec ts;
	long long now, last;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	now = (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
	last = __atomic_load_n(&might_sleep_last_ns, __ATOMIC_SEQ_CST);
	do {
		if (last >= 0 && now - last < 1000000000LL)
			return true;
	} while (!__atomic_compare_exchange_n(&might_sleep_last_ns, &last, now, false,
					      __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
	return false;
}

void __might_sleep(const char *file, int line)
{
	if ((this_cpu.irqs_off || this_cpu.preempt_count || this_cpu.rcu_depth) &&
	    !might_sleep_ratelimit())
		sim_report_bug("BUG: sleeping function called from invalid context at %s:%d "
			       "(irqs_disabled(): %d, preempt_count: %d, "
			       "RCU nest depth: %d)",
			       file, line, this_cpu.irqs_off, this_cpu.preempt_count,
			       this_cpu.rcu_depth);
}

/* Virtual clock. */

unsigned long long sim_clock_ns(void)
{
	return this_cpu.clock_ns;
}

void sim_clock_advance_ns(unsigned long long ns)
{
	this_cpu.clock_ns += ns;
}

void sim_clock_reset(void)
{
	this_cpu.clock_ns = 0;
}

/* Moves the clock forward only: at 500 ns, a release time of 800 sets it to 800, while 300 changes
   nothing. */
void sim_clock_sync(u64 release_ns)
{
	if (release_ns > this_cpu.clock_ns)
		this_cpu.clock_ns = release_ns;
}

unsigned long long sim_delay_count(void)
{
	return this_cpu.delay_count;
}

/* For udelay(10) the argument is 42950, and 42950 * 1000 / 4295 gives 10000 ns. The multiplication
   is done in 64 bits and comes first to keep precision. */
void __const_udelay(unsigned long xloops)
{
	/* udelay(n) passes n * 0x10c7; scale back to nanoseconds. */
	this_cpu.clock_ns += (u64)xloops * 1000 / 0x10c7;
	this_cpu.delay_count++;
}

void __udelay(unsigned long usecs)
{
	this_cpu.clock_ns += (u64)usecs * 1000;
	this_cpu.delay_count++;
}

void __ndelay(unsigned long nsecs)
{
	this_cpu.clock_ns += nsecs;
	this_cpu.delay_count++;
}

/* Sleeps advance the clock but not delay_count, which counts busy-waits. */
void msleep(unsigned int msecs)
{
	might_sleep();
	this_cpu.clock_ns += (u64)msecs * 1000000;
}

unsigned long msleep_interruptible(unsigned int msecs)
{
	msleep(msecs);
	return 0;
}

/* Advances by the minimum, which keeps the virtual time predictable. */
void usleep_range(unsigned long min, unsigned long max)
{
	(void)max;
	might_sleep();
	this_cpu.clock_ns += (u64)min * 1000;
}

void fsleep(unsigned long usecs)
{
	/* Up to 10 us is a busy-wait, allowed in atomic context; fsleep(11) sleeps, is checked for
	   context and adds 11000 ns. */
	if (usecs <= 10)
		udelay(usecs);
	else
		usleep_range(usecs, 2 * usecs);
}
