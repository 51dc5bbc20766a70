// The stand-in's lock and context debugging, shown by a module with one
// deliberate fault per check (fault_probe.c): each is reported once, as a
// BUG line, where a debug kernel reports it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sim/sim.h>

extern "C" {
#include <linux/delay.h>
#include <linux/irqflags.h>
#include <linux/kref.h>
#include <linux/refcount.h>
#include <linux/mutex.h>
#include <linux/printk.h>
#include <linux/rwsem.h>
#include <linux/slab.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Writes a fault's name to one sysfs attribute of the fault_probe module, then checks the BUG
// count and log lines that the simulated kernel leaves behind. FaultProbe brackets each test with
// a reset simulation and a loaded module; Faults runs one body over a table of fault names and
// expected reports. The other tests look at re-arming after a reset, subclass nesting, softirq
// context and the per-open-file serialisation of calls. Counters, log and module locks are shared
// state, so held locks are released and the simulation is reset before the module is unloaded.
extern "C" void fault_probe_unlock_all(void);

namespace {

constexpr const char* kFault = "class/fault_probe/fault0/fault";

// Keeps log order and copies each text into a string, so the result does not depend on the log
// entries staying in place. Only the first five characters decide, so a line with "BUG: " further
// in is not picked up.
std::vector<std::string> BugLines() {
  std::vector<std::string> bugs;
  for (size_t i = 0; i < sim_log_count(); i++) {
    const char* text = sim_log_entry(i)->text;
    if (std::strncmp(text, "BUG: ", 5) == 0) bugs.emplace_back(text);
  }
  return bugs;
}

class FaultProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_reset();
    ASSERT_EQ(sim_module_load("fault_probe"), 0);
  }
  void TearDown() override {
    if (!expect_reports_) {
      EXPECT_EQ(sim_bug_count(), 0u) << "a BUG the test did not expect";
      EXPECT_EQ(sim_warn_count(), 0u) << "a WARNING the test did not expect";
    }
    fault_probe_unlock_all();
    sim_reset();
    EXPECT_EQ(sim_module_unload("fault_probe"), 0);
    EXPECT_EQ(sim_bug_count(), 0u) << "unloading reported a BUG";
    EXPECT_EQ(sim_warn_count(), 0u) << "unloading reported a WARNING";
  }

  // Set by a test that leaves the reports it provoked for TearDown to clear.
  bool expect_reports_ = false;
};

// The log's lines, without their newlines.
std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  for (size_t i = 0; i < sim_log_count(); i++) {
    std::string text = sim_log_entry(i)->text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

bool Logged(const std::string& line) {
  for (const std::string& l : LogLines())
    if (l == line) return true;
  return false;
}

struct FaultCase {
  const char* name;
  const char* report;  // the BUG line, or its start when it ends in "..."
  const char* read_first = nullptr;  // a file of the device read before the fault
  bool warning = false;              // reported as a WARNING with this message
};

class Faults : public FaultProbe, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, ReportedOnceWhereTheKernelFindsThem) {
  const FaultCase& c = GetParam();
  expect_reports_ = true;
  if (c.read_first) {
    char buf[64];
    ASSERT_GT(sim_sysfs_read((std::string("class/fault_probe/fault0/") + c.read_first).c_str(),
                             buf, sizeof(buf), 0),
              0);
  }
  ASSERT_EQ(sim_sysfs_write(kFault, c.name, std::strlen(c.name), 0),
            static_cast<ssize_t>(std::strlen(c.name)));
  if (c.warning) {
    EXPECT_EQ(sim_bug_count(), 0u);
    EXPECT_EQ(sim_warn_count(), 1u);
    EXPECT_TRUE(Logged(c.report)) << c.report;
    return;
  }
  EXPECT_EQ(sim_bug_count(), 1u);
  std::vector<std::string> bugs = BugLines();
  ASSERT_EQ(bugs.size(), 1u);
  std::string want = c.report;
  if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0) {
    want.resize(want.size() - 3);
    EXPECT_EQ(bugs[0].substr(0, want.size()), want) << bugs[0];
  } else {
    EXPECT_EQ(bugs[0], want);
  }
  EXPECT_EQ(sim_irqs_disabled(), 0) << "state is clean again after the report";
  EXPECT_EQ(sim_preempt_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, Faults,
    ::testing::Values(
        FaultCase{"abba",
                  "BUG: possible circular locking dependency detected: lock_a taken while "
                  "holding lock_b, against an order that takes lock_a first"},
        FaultCase{"spin_abba",
                  "BUG: possible circular locking dependency detected: lock_s taken while "
                  "holding lock_t, against an order that takes lock_s first"},
        FaultCase{"sem_cycle",
                  "BUG: possible circular locking dependency detected: sem_r taken while "
                  "holding lock_b, against an order that takes sem_r first"},
        FaultCase{"same_class",
                  "BUG: possible recursive locking detected: &pair[i] taken while holding "
                  "another lock of its class"},
        FaultCase{"mutex_held",
                  "BUG: lock held when returning to user space after sysfs write: lock_a "
                  "(1 held)"},
        FaultCase{"irqs_off",
                  "BUG: returning to user space after sysfs write with interrupts disabled"},
        FaultCase{"preempt_off",
                  "BUG: returning to user space after sysfs write with preempt_count 00000001"},
        FaultCase{"rcu_open",
                  "BUG: returning to user space after sysfs write inside an RCU read-side "
                  "critical section (depth 1)"},
        FaultCase{"mutex_in_rcu", "BUG: sleeping function called from invalid context at ..."},
        FaultCase{"msleep_in_rcu", "BUG: sleeping function called from invalid context at ..."},
        // Rate-limited: two sleeps in one section, one report.
        FaultCase{"msleep_twice_in_rcu",
                  "BUG: sleeping function called from invalid context at ..."},
        // A read hold orders locks as a write hold does.
        FaultCase{"sem_read_cycle",
                  "BUG: possible circular locking dependency detected: sem_r taken while "
                  "holding lock_a, against an order that takes sem_r first"},
        FaultCase{"kmalloc_in_spin",
                  "BUG: sleeping function called from invalid context at ..."},
        // Reported, and the removal does not wait for the handler it runs in.
        FaultCase{"remove_self",
                  "BUG: kn->active#fault: a handler of the file removes it, and the "
                  "removal waits for that handler"},
        FaultCase{"preempt_underflow", "BUG: preemption count underflow"},
        FaultCase{"up_read_unheld",
                  "BUG: bad unlock balance detected: sem_r released by up_read() but not "
                  "held for reading by this task"},
        FaultCase{"kfree_held", "BUG: held lock freed: &rec->lock at ..."},
        FaultCase{"rcu_unlock_unbalanced", "BUG: rcu_read_unlock() outside a read section"},
        // Removing a file waits for its readers: removing probe under
        // lock_a, which probe's reader takes, deadlocks against a reader.
        FaultCase{"remove_probe",
                  "BUG: possible circular locking dependency detected: kn->active#probe taken "
                  "while holding lock_a, against an order that takes kn->active#probe first",
                  "probe"},
        FaultCase{"refcount_underflow", "refcount_t: underflow; use-after-free.", nullptr, true},
        FaultCase{"refcount_inc_zero", "refcount_t: addition on 0; use-after-free.", nullptr,
                  true},
        FaultCase{"kref_put_twice", "refcount_t: underflow; use-after-free.", nullptr, true},
        FaultCase{"bh_irqs_off", "local_bh_enable() with interrupts disabled", nullptr, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The report names the whole cycle, from the lock taken around to itself.
TEST_F(FaultProbe, CycleReportNamesTheChain) {
  expect_reports_ = true;
  char buf[16];
  ASSERT_EQ(sim_sysfs_read("class/fault_probe/fault0/probe", buf, sizeof(buf), 0), 6);
  ASSERT_EQ(sim_sysfs_write(kFault, "remove_probe", 12, 0), 12);
  EXPECT_TRUE(Logged("the existing dependency chain and this lock make a cycle: "
                     "kn->active#probe -> lock_a -> kn->active#probe"));
  ASSERT_EQ(sim_sysfs_write(kFault, "sem_cycle", 9, 0), 9);
  EXPECT_EQ(sim_bug_count(), 1u) << "one report until reset";
}

// Without the read first there is no order yet to invert: removing the
// file under lock_a is not a fault on its own.
TEST_F(FaultProbe, RemovalUnderALockNoReaderTakes) {
  ASSERT_EQ(sim_sysfs_write(kFault, "remove_probe", 12, 0), 12);
  EXPECT_EQ(sim_bug_count(), 0u);
}

// A saturated counter stays saturated: later puts never reach zero (the
// object leaks instead of being freed twice), and each kind of warning is
// given once until reset.
TEST_F(FaultProbe, RefcountSaturatesAndWarnsOnce) {
  expect_reports_ = true;
  ASSERT_EQ(sim_sysfs_write(kFault, "refcount_underflow", 18, 0), 18);
  ASSERT_EQ(sim_sysfs_write(kFault, "kref_put_twice", 14, 0), 14);
  EXPECT_EQ(sim_warn_count(), 1u);
  refcount_t r = REFCOUNT_INIT(0);
  refcount_inc(&r);
  EXPECT_EQ(static_cast<int>(refcount_read(&r)), REFCOUNT_SATURATED);
  EXPECT_FALSE(refcount_dec_and_test(&r));
  EXPECT_EQ(sim_warn_count(), 2u);
  sim_reset();
  ASSERT_EQ(sim_sysfs_write(kFault, "kref_put_twice", 14, 0), 14);
  EXPECT_EQ(sim_warn_count(), 1u);
}

// Each kind of refcount_t fault against the calls that are not one.
TEST_F(FaultProbe, RefcountWarningsByKind) {
  struct Case {
    const char* what;
    int start;
    void (*op)(refcount_t*);
    const char* warning;  // nullptr: none
    int end = 0;          // the count afterwards, without a warning
  } cases[] = {
      {"inc from 1", 1, [](refcount_t* r) { refcount_inc(r); }, nullptr, 2},
      {"inc from the maximum", REFCOUNT_MAX, [](refcount_t* r) { refcount_inc(r); },
       "refcount_t: saturated; leaking memory."},
      {"inc_not_zero from 1", 1, [](refcount_t* r) { EXPECT_TRUE(refcount_inc_not_zero(r)); },
       nullptr, 2},
      {"inc_not_zero from 0", 0, [](refcount_t* r) { EXPECT_FALSE(refcount_inc_not_zero(r)); },
       nullptr, 0},
      {"inc_not_zero from the maximum", REFCOUNT_MAX,
       [](refcount_t* r) { EXPECT_TRUE(refcount_inc_not_zero(r)); },
       "refcount_t: saturated; leaking memory."},
      {"dec from 2", 2, [](refcount_t* r) { refcount_dec(r); }, nullptr, 1},
      {"dec from 1", 1, [](refcount_t* r) { refcount_dec(r); },
       "refcount_t: decrement hit 0; leaking memory."},
      {"dec_and_test from 2", 2, [](refcount_t* r) { EXPECT_FALSE(refcount_dec_and_test(r)); },
       nullptr, 1},
      {"dec_and_test from 1", 1, [](refcount_t* r) { EXPECT_TRUE(refcount_dec_and_test(r)); },
       nullptr, 0},
  };
  for (const Case& c : cases) {
    // Twice: each warning is given again after a reset.
    for (int round = 0; round < 2; round++) {
      sim_reset();
      refcount_t r = REFCOUNT_INIT(c.start);
      c.op(&r);
      EXPECT_EQ(sim_warn_count(), c.warning ? 1u : 0u) << c.what;
      if (c.warning) {
        EXPECT_TRUE(Logged(c.warning)) << c.what;
        EXPECT_EQ(static_cast<int>(refcount_read(&r)), REFCOUNT_SATURATED) << c.what;
      } else {
        EXPECT_EQ(static_cast<int>(refcount_read(&r)), c.end) << c.what;
      }
    }
  }
  sim_reset();
}

// What an rwsem says of itself through a read and a write hold, and that
// a balanced up_read() is no fault.
TEST_F(FaultProbe, RwsemStateThroughReadAndWriteHolds) {
  struct rw_semaphore sem;
  init_rwsem(&sem);
  EXPECT_FALSE(rwsem_is_locked(&sem));
  EXPECT_FALSE(rwsem_write_held_by_current(&sem));
  down_read(&sem);
  EXPECT_TRUE(rwsem_is_locked(&sem));
  EXPECT_FALSE(rwsem_write_held_by_current(&sem));
  up_read(&sem);
  EXPECT_FALSE(rwsem_is_locked(&sem));
  down_write(&sem);
  EXPECT_TRUE(rwsem_is_locked(&sem));
  EXPECT_TRUE(rwsem_write_held_by_current(&sem));
  up_write(&sem);
  EXPECT_FALSE(rwsem_is_locked(&sem));
  EXPECT_FALSE(rwsem_write_held_by_current(&sem));
  EXPECT_EQ(sim_bug_count(), 0u);
}

// The C library's realloc semantics with the kernel's poison: the block
// moves, what grew is poison unless __GFP_ZERO asks for zeros, the old
// block is freed.
TEST_F(FaultProbe, KreallocKeepsTheBytesAndFreesTheOld) {
  long live = sim_slab_live();
  for (gfp_t flags : {GFP_KERNEL, GFP_KERNEL | __GFP_ZERO}) {
    char* p = static_cast<char*>(kmalloc(4, GFP_KERNEL));
    std::memcpy(p, "abcd", 4);
    char* q = static_cast<char*>(krealloc(p, 8, flags));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::string(q, 4), "abcd");
    EXPECT_EQ(q[7], (flags & __GFP_ZERO) ? 0 : 0x6b);
    EXPECT_EQ(sim_slab_live(), live + 1);
    q = static_cast<char*>(krealloc(q, 2, flags));
    EXPECT_EQ(std::string(q, 2), "ab");
    EXPECT_EQ(krealloc(q, 0, flags), nullptr);  // frees it
    EXPECT_EQ(sim_slab_live(), live);
  }
}

// However many lock classes there are, an inversion between any two of
// them is found.
TEST_F(FaultProbe, InversionAmongManyLockClasses) {
  constexpr int kLocks = 140;
  static struct lock_class_key keys[kLocks];
  static struct mutex locks[kLocks];
  for (int i = 0; i < kLocks; i++) __mutex_init(&locks[i], "many_locks", &keys[i]);
  // Each pair of neighbours in one order, then in the other.
  for (int i = 0; i + 1 < kLocks; i++) {
    sim_reset();
    mutex_lock(&locks[i]);
    mutex_lock(&locks[i + 1]);
    mutex_unlock(&locks[i + 1]);
    mutex_unlock(&locks[i]);
    mutex_lock(&locks[i + 1]);
    mutex_lock(&locks[i]);
    mutex_unlock(&locks[i]);
    mutex_unlock(&locks[i + 1]);
    EXPECT_EQ(sim_bug_count(), 1u) << "pair " << i;
  }
  sim_reset();
}

// The saved interrupt state is what it was when saved.
TEST_F(FaultProbe, SavedInterruptFlags) {
  unsigned long flags;
  local_save_flags(flags);
  EXPECT_FALSE(irqs_disabled_flags(flags));
  local_irq_disable();
  local_save_flags(flags);
  EXPECT_TRUE(irqs_disabled_flags(flags));
  local_irq_enable();
}

// Sleeping moves the thread's virtual clock on by exactly the time asked.
TEST_F(FaultProbe, SleepAdvancesTheClock) {
  unsigned long long t0 = sim_clock_ns();
  msleep(5);
  EXPECT_EQ(sim_clock_ns() - t0, 5000000ull);
  EXPECT_EQ(msleep_interruptible(3), 0ul);
  EXPECT_EQ(sim_clock_ns() - t0, 8000000ull);
}

// kref_put() tells its caller whether it dropped the last reference.
TEST_F(FaultProbe, KrefPutSaysWhenItReleased) {
  static int released;
  struct kref k;
  released = 0;
  kref_init(&k);
  kref_get(&k);
  EXPECT_EQ(kref_put(&k, [](struct kref*) { released++; }), 0);
  EXPECT_EQ(released, 0);
  EXPECT_EQ(kref_put(&k, [](struct kref*) { released++; }), 1);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(sim_warn_count(), 0u);
}

// An allocation that may not sleep is fine under a spinlock.
TEST_F(FaultProbe, AtomicAllocationUnderASpinlockIsQuiet) {
  ASSERT_EQ(sim_sysfs_write(kFault, "kmalloc_atomic_in_spin", 22, 0), 22);
  EXPECT_EQ(sim_bug_count(), 0u) << (BugLines().empty() ? "" : BugLines()[0]);
}

TEST_F(FaultProbe, StringDuplicatesCopyTheBytes) {
  long live = sim_slab_live();
  char* p = kstrndup("hello", 3, GFP_KERNEL);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "hel");
  kfree(p);
  p = kstrdup("hello", GFP_KERNEL);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "hello");
  kfree(p);
  EXPECT_EQ(sim_slab_live(), live);
}

// An empty message is a message like any other.
TEST_F(FaultProbe, EmptyMessageIsLogged) {
  size_t before = sim_log_count();
  printk("%s", "");
  EXPECT_EQ(sim_log_count(), before + 1);
}

// The held lock freed may be the only one the task holds, outside any
// handler.
TEST_F(FaultProbe, HeldLockFreedOutsideAHandler) {
  static struct lock_class_key key;
  struct mutex* m = static_cast<struct mutex*>(kzalloc(sizeof(struct mutex), GFP_KERNEL));
  __mutex_init(m, "freed_mutex", &key);
  mutex_lock(m);
  kfree(m);
  std::vector<std::string> bugs = BugLines();
  ASSERT_EQ(bugs.size(), 1u);
  EXPECT_EQ(bugs[0].rfind("BUG: held lock freed: freed_mutex at ", 0), 0u) << bugs[0];
  sim_reset();
}

// up_read() by a task that is not a reader, while another task is.
TEST_F(FaultProbe, UpReadByAnotherTaskThanTheReader) {
  struct rw_semaphore sem;
  init_rwsem(&sem);
  down_read(&sem);
  std::thread other([&sem] { up_read(&sem); });
  other.join();
  std::vector<std::string> bugs = BugLines();
  ASSERT_EQ(bugs.size(), 1u);
  EXPECT_EQ(bugs[0].rfind("BUG: bad unlock balance detected: ", 0), 0u) << bugs[0];
  EXPECT_TRUE(rwsem_is_locked(&sem)) << "the reader's hold stays";
  up_read(&sem);
  EXPECT_FALSE(rwsem_is_locked(&sem));
  EXPECT_EQ(sim_bug_count(), 1u);
  sim_reset();
}

// Fault points armed side by side keep their own counts, and sim_reset()
// disarms them and empties the log.
TEST_F(FaultProbe, FaultPointsAndReset) {
  sim_fault_set("point_a", 1, -EIO);
  sim_fault_set("point_b", 2, -ENOMEM);
  sim_fault_set("point_a", 2, -EBUSY);  // armed again: replaces its own entry only
  EXPECT_EQ(sim_fault_hit("point_b"), 0);
  EXPECT_EQ(sim_fault_hit("point_a"), 0);
  EXPECT_EQ(sim_fault_hit("point_b"), -ENOMEM);
  EXPECT_EQ(sim_fault_hit("point_a"), -EBUSY);
  sim_fault_set("point_a", 1, -EIO);
  printk(KERN_INFO "a line\n");
  sim_reset();
  EXPECT_EQ(sim_fault_hit("point_a"), 0);
  EXPECT_EQ(sim_log_count(), 0u);
}

// "." and ".." in a sysfs path are the directory itself and its parent.
TEST_F(FaultProbe, DotComponentsInAPath) {
  char buf[16];
  EXPECT_EQ(sim_sysfs_read("class/./fault_probe/fault0/../fault0/probe", buf, sizeof(buf), 0), 6);
}

// A binary read handler that claims more than it was asked for: the copy
// to user space would overrun the buffer, so the read fails with a WARNING.
TEST_F(FaultProbe, BinaryReadOverrunFails) {
  expect_reports_ = true;
  char buf[32];
  EXPECT_EQ(sim_sysfs_read("class/fault_probe/fault0/overread", buf, 8, 0), -EFAULT);
  EXPECT_EQ(sim_warn_count(), 1u);
  EXPECT_TRUE(Logged("usercopy: Kernel memory exposure attempt detected from SLUB object "
                     "'kernfs read buffer' (offset 0, size 9)!"));
}

// Freed memory is not handed out again at once: freeing a block twice
// with an allocation in between is still caught as a double free, not
// taken for freeing the new object.
TEST(SlabDeathTest, DoubleFreeAfterReuseIsCaught) {
  EXPECT_DEATH(
      {
        void* p = kmalloc(40, GFP_KERNEL);
        kfree(p);
        void* q = kmalloc(40, GFP_KERNEL);
        kfree(p);
        kfree(q);
      },
      "freed already");
}

// Once a cycle has been reported the check is off, as lockdep turns itself
// off; sim_reset() arms it again.
TEST_F(FaultProbe, OneCycleReportUntilReset) {
  expect_reports_ = true;
  ASSERT_EQ(sim_sysfs_write(kFault, "abba", 4, 0), 4);
  ASSERT_EQ(sim_sysfs_write(kFault, "spin_abba", 9, 0), 9);
  EXPECT_EQ(sim_bug_count(), 1u);
  sim_reset();
  ASSERT_EQ(sim_sysfs_write(kFault, "spin_abba", 9, 0), 9);
  EXPECT_EQ(sim_bug_count(), 1u);
}

// Two locks of one class are fine nested when the inner one names its
// subclass.
TEST_F(FaultProbe, TrylockOrdersNothing) {
  ASSERT_EQ(sim_sysfs_write(kFault, "trylock_then_ba", 15, 0), 15);
  EXPECT_EQ(sim_bug_count(), 0u);
}

// Two locks of one class are fine nested when the inner one names its
// subclass.
TEST_F(FaultProbe, NestedLockOfOneClassWithASubclass) {
  // The counterpart of same_class, which is reported for nesting two locks of one class.
  ASSERT_EQ(sim_sysfs_write(kFault, "nested", 6, 0), 6);
  EXPECT_EQ(sim_bug_count(), 0u);
}

TEST_F(FaultProbe, SpinLockBhIsInSoftirqContext) {
  ASSERT_EQ(sim_sysfs_write(kFault, "spin_lock_bh", 12, 0), 12);
  char buf[8] = {};
  // The store's finding is read back through the same attribute. One byte of the zeroed buffer is
  // held back, so the text stays terminated for the string comparison.
  ASSERT_EQ(sim_sysfs_read(kFault, buf, sizeof(buf) - 1, 0), 2);
  EXPECT_STREQ(buf, "1\n");
  EXPECT_EQ(sim_preempt_count(), 0);
  EXPECT_EQ(sim_bug_count(), 0u);
}

// As kernfs does, calls on one open file wait for each other; calls on
// another open file of the same attribute do not.
TEST_F(FaultProbe, CallsOnOneOpenFileRunOneAtATime) {
  // Both flags are guarded by m and share one condition variable: the hook sets inside to say the
  // store has arrived, the test sets open to let it go on.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, open = false;
  } gate;
  // The lambda captures nothing, so it converts to a plain function pointer and gets the gate
  // through ctx. Other locks pass straight through; only lock_b parks its caller.
  sim_mutex_lock_hook(
      [](void* ctx, const char* name) {
        auto* g = static_cast<Gate*>(ctx);
        if (std::strcmp(name, "lock_b") != 0) return;
        std::unique_lock<std::mutex> lock(g->m);
        g->inside = true;
        g->cv.notify_all();
        // The predicate covers spurious wakeups and a gate that was opened before the wait began.
        g->cv.wait(lock, [g] { return g->open; });
      },
      &gate);
  int err = 0;
  struct sim_sysfs_file* f = sim_sysfs_open(kFault, O_RDWR, &err);
  ASSERT_NE(f, nullptr) << err;

  std::thread writer([f] { EXPECT_EQ(sim_sysfs_file_write(f, "sleep_on_b", 10), 10); });
  {
    // Without this wait the reader below could reach the open file before the store does, and its
    // early finish would look like a failure.
    std::unique_lock<std::mutex> lock(gate.m);
    gate.cv.wait(lock, [&] { return gate.inside; });
  }
  // Another open file is served while the store sleeps.
  std::thread other([] {
    char buf[8];
    EXPECT_GT(sim_sysfs_read(kFault, buf, sizeof(buf), 0), 0);
  });
  // Joining while the store is still parked is the check itself: if this read had to wait for the
  // store, the test would hang here.
  other.join();
  // The same open file is not.
  std::atomic<bool> read_done{false};
  std::thread reader([f, &read_done] {
    char buf[8];
    EXPECT_GT(sim_sysfs_file_pread(f, buf, sizeof(buf), 0), 0);
    read_done = true;
  });
  // The pause gives the reader time to finish wrongly. A slow reader can only hide an error, it
  // cannot make correct behaviour fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(read_done.load()) << "a read ran beside a store on the same open file";
  {
    std::lock_guard<std::mutex> lock(gate.m);
    gate.open = true;
  }
  gate.cv.notify_all();
  // Both threads use f, and the hook uses the gate on this stack frame, so they must end before
  // the hook is removed and the file closed.
  writer.join();
  reader.join();
  EXPECT_TRUE(read_done.load());
  sim_mutex_lock_hook(nullptr, nullptr);
  sim_sysfs_close(f);
  EXPECT_EQ(sim_bug_count(), 0u);
}

TEST(FaultProbeInit, InitReturningWithAMutexHeldIsReported) {
  sim_reset();
  ASSERT_EQ(sim_module_param_set("fault_probe", "init_fault", "1"), 0);
  ASSERT_EQ(sim_module_load("fault_probe"), 0);
  sim_module_params_reset("fault_probe");
  EXPECT_EQ(BugLines(), std::vector<std::string>{
                            "BUG: lock held when returning to user space after module init: "
                            "lock_b (1 held)"});
  EXPECT_EQ(sim_warn_count(), 0u);
  fault_probe_unlock_all();
  sim_reset();
  EXPECT_EQ(sim_module_unload("fault_probe"), 0);
  EXPECT_EQ(sim_bug_count(), 0u) << "unloading reported a BUG";
  EXPECT_EQ(sim_warn_count(), 0u) << "unloading reported a WARNING";
}

}  // namespace
