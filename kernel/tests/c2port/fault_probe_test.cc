// The stand-in's lock and context debugging, shown by a module with one
// deliberate fault per check (fault_probe.c): each is reported once, as a
// BUG line, where a debug kernel reports it.

#include <gtest/gtest.h>
#include <sim/sim.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" void fault_probe_unlock_all(void);

namespace {

constexpr const char* kFault = "class/fault_probe/fault0/fault";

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
    fault_probe_unlock_all();
    sim_reset();
    EXPECT_EQ(sim_module_unload("fault_probe"), 0);
    EXPECT_EQ(sim_bug_count(), 0u) << "unloading reported a BUG";
  }
};

struct FaultCase {
  const char* name;
  const char* report;  // the BUG line, or its start when it ends in "..."
};

class Faults : public FaultProbe, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, ReportedOnceWhereTheKernelFindsThem) {
  const FaultCase& c = GetParam();
  ASSERT_EQ(sim_sysfs_write(kFault, c.name, std::strlen(c.name), 0),
            static_cast<ssize_t>(std::strlen(c.name)));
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
  ASSERT_EQ(sim_sysfs_write(kFault, "spin_abba", 9, 0), 9);
  EXPECT_EQ(sim_bug_count(), 1u);
  sim_reset();
  ASSERT_EQ(sim_sysfs_write(kFault, "spin_abba", 9, 0), 9);
  EXPECT_EQ(sim_bug_count(), 1u);
}

TEST_F(FaultProbe, SpinLockBhIsInSoftirqContext) {
  ASSERT_EQ(sim_sysfs_write(kFault, "spin_lock_bh", 12, 0), 12);
  char buf[8] = {};
  ASSERT_EQ(sim_sysfs_read(kFault, buf, sizeof(buf) - 1, 0), 2);
  EXPECT_STREQ(buf, "1\n");
  EXPECT_EQ(sim_preempt_count(), 0);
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
  fault_probe_unlock_all();
  sim_reset();
  EXPECT_EQ(sim_module_unload("fault_probe"), 0);
}

}  // namespace
