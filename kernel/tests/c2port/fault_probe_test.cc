// The stand-in's lock and context debugging, shown by a module with one
// deliberate fault per check (fault_probe.c): each is reported once, as a
// BUG line, where a debug kernel reports it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sim/sim.h>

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
    // A fatal failure here skips the test body, but gtest still runs TearDown().
    ASSERT_EQ(sim_module_load("fault_probe"), 0);
  }
  void TearDown() override {
    // Some faults, such as mutex_held, end with a lock still held. The reset then drops the
    // reports the test provoked, so the zero counts expected below speak of the unload alone.
    fault_probe_unlock_all();
    sim_reset();
    EXPECT_EQ(sim_module_unload("fault_probe"), 0);
    EXPECT_EQ(sim_bug_count(), 0u) << "unloading reported a BUG";
    EXPECT_EQ(sim_warn_count(), 0u) << "unloading reported a WARNING";
  }
};

struct FaultCase {
  const char* name;
  const char* report;  // the BUG line, or its start when it ends in "..."
};

class Faults : public FaultProbe, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, ReportedOnceWhereTheKernelFindsThem) {
  const FaultCase& c = GetParam();
  // The store returns the full length even though the fault is reported, so a report can be seen
  // only in the log and the counter, not in the return value.
  ASSERT_EQ(sim_sysfs_write(kFault, c.name, std::strlen(c.name), 0),
            static_cast<ssize_t>(std::strlen(c.name)));
  EXPECT_EQ(sim_bug_count(), 1u);
  std::vector<std::string> bugs = BugLines();
  ASSERT_EQ(bugs.size(), 1u);
  std::string want = c.report;
  // A trailing "..." turns the comparison into a prefix match: for mutex_in_rcu the text up to and
  // including "at " must agree and the rest is free. The size check keeps size() - 3 from wrapping
  // and a bare "..." from matching everything.
  if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0) {
    want.resize(want.size() - 3);
    EXPECT_EQ(bugs[0].substr(0, want.size()), want) << bugs[0];
  } else {
    EXPECT_EQ(bugs[0], want);
  }
  // irqs_off and preempt_off return from the store with this state changed; without the clean-up,
  // one fault would go on to disturb later calls on this thread.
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
        FaultCase{"msleep_in_rcu", "BUG: sleeping function called from invalid context at ..."}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Once a cycle has been reported the check is off, as lockdep turns itself
// off; sim_reset() arms it again.
TEST_F(FaultProbe, OneCycleReportUntilReset) {
  ASSERT_EQ(sim_sysfs_write(kFault, "abba", 4, 0), 4);
  // This write is a fault of its own, as the one after the reset proves, yet the count stays at 1
  // because abba has already used up the report.
  ASSERT_EQ(sim_sysfs_write(kFault, "spin_abba", 9, 0), 9);
  EXPECT_EQ(sim_bug_count(), 1u);
  sim_reset();
  ASSERT_EQ(sim_sysfs_write(kFault, "spin_abba", 9, 0), 9);
  EXPECT_EQ(sim_bug_count(), 1u);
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

// Uses no fixture, because init_fault has to be set before the load and FaultProbe would already
// have loaded the module.
TEST(FaultProbeInit, InitReturningWithAMutexHeldIsReported) {
  sim_reset();
  ASSERT_EQ(sim_module_param_set("fault_probe", "init_fault", "1"), 0);
  // The load succeeds although init leaves lock_b held; the fault appears as a report only.
  ASSERT_EQ(sim_module_load("fault_probe"), 0);
  // Init has already run with the parameter, so resetting it now keeps the fault out of later
  // loads.
  sim_module_params_reset("fault_probe");
  EXPECT_EQ(BugLines(), std::vector<std::string>{
                            "BUG: lock held when returning to user space after module init: "
                            "lock_b (1 held)"});
  fault_probe_unlock_all();
  sim_reset();
  EXPECT_EQ(sim_module_unload("fault_probe"), 0);
}

}  // namespace
