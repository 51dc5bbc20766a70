// Test fixture for the C2 port core: loads the module, makes ports backed
// by simulated targets, and reads and writes their sysfs files.
#ifndef KERNEL_TESTS_C2PORT_C2PORT_FIXTURE_H_
#define KERNEL_TESTS_C2PORT_C2PORT_FIXTURE_H_

#include <gtest/gtest.h>
#include <sim/sim.h>

#include <cerrno>
#include <string>
#include <vector>

#include "c2_target.h"

namespace c2port_test {

inline std::string PortFile(int id, const std::string& file) {
  return "class/c2port/c2port" + std::to_string(id) + "/" + file;
}

// The text a sysfs read gives, or "E<errno>" for a failed read.
inline std::string ReadText(const std::string& path) {
  char buf[8192];
  ssize_t n = sim_sysfs_read(path.c_str(), buf, sizeof(buf), 0);
  if (n < 0) return "E" + std::to_string(-n);
  return std::string(buf, n);
}

inline ssize_t WriteText(const std::string& path, const std::string& text) {
  return sim_sysfs_write(path.c_str(), text.data(), text.size(), 0);
}

// The log entries at a level (-1: any), as "text" strings.
inline std::vector<std::string> LogTexts(int level) {
  std::vector<std::string> out;
  for (size_t i = 0; i < sim_log_count(); i++) {
    const struct sim_log_entry* e = sim_log_entry(i);
    if (level < 0 || e->level == level) out.push_back(e->text);
  }
  return out;
}

constexpr int kInfo = 6;
constexpr int kErr = 3;

class C2PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_reset();
    live_before_load_ = sim_slab_live();
    ASSERT_EQ(sim_module_load("core"), 0);
    sim_log_clear();
  }

  void TearDown() override {
    for (c2_target* t : targets_) c2_target_destroy(t);
    targets_.clear();
    EXPECT_EQ(sim_module_unload("core"), 0);
    EXPECT_EQ(sim_slab_live(), live_before_load_) << "allocations left after unload";
    EXPECT_EQ(sim_bug_count(), 0u) << "the stand-in reported a BUG";
    EXPECT_EQ(sim_warn_count(), 0u) << "the stand-in reported a WARNING";
  }

  // A target with this flash layout, not yet registered.
  c2_target* NewTarget(unsigned short block_size = 64, unsigned short blocks_num = 512) {
    c2_target* t = c2_target_create(block_size, blocks_num);
    targets_.push_back(t);
    return t;
  }

  // A registered port; returns its id.
  int NewPort(c2_target** out, const char* name = "board", unsigned short block_size = 64,
              unsigned short blocks_num = 512) {
    c2_target* t = NewTarget(block_size, blocks_num);
    int id = c2_target_register(t, name);
    EXPECT_GE(id, 0);
    *out = t;
    return id;
  }

  // Port switched on with flash programming enabled.
  void PowerUp(int id) {
    ASSERT_EQ(WriteText(PortFile(id, "access"), "1"), 1);
    ASSERT_EQ(WriteText(PortFile(id, "flash_access"), "1"), 1);
  }

  // Removes a target from the ones the fixture cleans up (after the test
  // unregistered and destroyed it itself).
  void Forget(c2_target* t) {
    for (auto it = targets_.begin(); it != targets_.end(); ++it)
      if (*it == t) {
        targets_.erase(it);
        return;
      }
  }

  std::vector<c2_target*> targets_;
  long live_before_load_ = 0;
};

}  // namespace c2port_test

#endif  // KERNEL_TESTS_C2PORT_C2PORT_FIXTURE_H_
