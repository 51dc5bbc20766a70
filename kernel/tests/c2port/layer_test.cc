// The kernel stand-in itself, through a small probe module: what the
// module code relies on from the layer, and what tests read back from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sim/sim.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

extern "C" {
// Drives a simulated kernel from two sides: by calling the probe module's C functions directly,
// and by reaching its attributes and parameters through sim_sysfs_*() paths. Results come back as
// return codes, log entries and the BUG and WARNING counters. All of that state is global, so both
// fixtures call sim_reset() before a test and demand zero reports after it. A test that provokes a
// report must read the counter first and then reset it, or its own TearDown fails.
int probe_param_count(void);
int probe_param_verbose(void);
const char* probe_param_label(void);
void probe_set_fill(int n);
void probe_log_levels(void);
void probe_alloc_contexts(void);
int probe_mutex_held(void);
void probe_mutex_busy(unsigned int us);
void probe_assert_unheld(void);
int probe_idr(int* ids, int n, int end, int remove_id);
int probe_destroy_by_devt(void);
int probe_emit(int aligned);
int probe_late_device(int add);
}

namespace {

// A failure comes back as text, so one EXPECT_EQ covers data and errors alike: -ENODATA becomes
// "E61" on Linux. The buffer is static and holds 8192 bytes, so count must not exceed that and two
// threads must not read at once.
std::string Read(const char* path, long long off = 0, size_t count = 8192) {
  static char buf[8192];
  ssize_t n = sim_sysfs_read(path, buf, count, off);
  return n < 0 ? "E" + std::to_string(-n) : std::string(buf, n);
}

class Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_reset();
    // Taken before the load, so that memory allocated by the module's init and never freed shows
    // up as a difference too.
    live_ = sim_slab_live();
    ASSERT_EQ(sim_module_load("layer_probe"), 0);
  }
  void TearDown() override {
    // The unload has to come before the slab comparison, because the module's exit still holds the
    // device and the class until then.
    EXPECT_EQ(sim_module_unload("layer_probe"), 0);
    EXPECT_EQ(sim_slab_live(), live_);
    // A test that provokes a report checks it and calls sim_reset().
    EXPECT_EQ(sim_bug_count(), 0u) << "the stand-in reported a BUG";
    EXPECT_EQ(sim_warn_count(), 0u) << "the stand-in reported a WARNING";
  }
  long live_ = 0;
};

// The module-level tests load and unload on their own; they too fail on
// a report they did not expect.
class LayerModule : public ::testing::Test {
 protected:
  // Loading and unloading is left to each test here, since the return codes of those calls are
  // what is being tested.
  void SetUp() override { sim_reset(); }
  void TearDown() override {
    EXPECT_EQ(sim_bug_count(), 0u) << "the stand-in reported a BUG";
    EXPECT_EQ(sim_warn_count(), 0u) << "the stand-in reported a WARNING";
  }
};

TEST_F(LayerModule, InformationAndParameters) {
  EXPECT_STREQ(sim_modinfo("layer_probe", "alias", 0), "probe-alias");
  EXPECT_STREQ(sim_modinfo("layer_probe", "alias", 1), "second-alias");
  // Values under one tag are indexed in the order the module declares them; an index past the last
  // one gives a null pointer.
  EXPECT_EQ(sim_modinfo("layer_probe", "alias", 2), nullptr);
  EXPECT_STREQ(sim_modinfo("layer_probe", "parm", 0), "count:How many");
  EXPECT_STREQ(sim_modinfo("layer_probe", "parmtype", 0), "count:int");
  EXPECT_EQ(sim_module_param_perm("layer_probe", "count"), 0444);
  EXPECT_STREQ(sim_module_param_type("layer_probe", "verbose"), "bool");
  EXPECT_EQ(sim_module_param_perm("layer_probe", "nosuch"), -ENOENT);

  // The cases run in order and build on each other. A rejected value must leave the previous one
  // in place: count goes to -12, then to 0x10 = 16, and stays 16 through "12abc" and a number too
  // large for an int.
  struct Case {
    const char *param, *value;
    int result;
  } cases[] = {{"count", "-12", 0},         {"count", "0x10", 0},
               {"count", "12abc", -EINVAL}, {"count", "99999999999", -EINVAL},
               {"verbose", "y", 0},         {"verbose", "maybe", -EINVAL},
               {"label", "hello", 0},       {"nosuch", "1", -ENOENT}};
  for (const Case& c : cases)
    EXPECT_EQ(sim_module_param_set("layer_probe", c.param, c.value), c.result)
        << c.param << "=" << c.value;
  EXPECT_EQ(probe_param_count(), 16);
  EXPECT_EQ(probe_param_verbose(), 1);
  EXPECT_STREQ(probe_param_label(), "hello");
  // Setting and resetting work on the module's variables without a load; this test never loads it.
  sim_module_params_reset("layer_probe");
  EXPECT_EQ(probe_param_count(), 3);
  EXPECT_EQ(probe_param_verbose(), 0);
  EXPECT_STREQ(probe_param_label(), "none");
}

TEST_F(LayerModule, ParametersInSysfs) {
  EXPECT_EQ(sim_sysfs_exists("module/layer_probe"), 0);
  ASSERT_EQ(sim_module_load("layer_probe"), 0);
  EXPECT_EQ(sim_sysfs_is_dir("module/layer_probe"), 1);
  EXPECT_EQ(Read("module/layer_probe/parameters/count"), "3\n");
  EXPECT_EQ(sim_sysfs_mode("module/layer_probe/parameters/count"), 0444);
  EXPECT_EQ(sim_sysfs_exists("module/layer_probe/parameters/verbose"), 0) << "permission 0";
  EXPECT_EQ(sim_sysfs_write("module/layer_probe/parameters/count", "5", 1, 0), -EACCES);
  // The write carries no newline, but reading a parameter back adds one.
  EXPECT_EQ(sim_sysfs_write("module/layer_probe/parameters/label", "new", 3, 0), 3);
  EXPECT_EQ(Read("module/layer_probe/parameters/label"), "new\n");
  EXPECT_STREQ(probe_param_label(), "new");
  EXPECT_EQ(sim_module_unload("layer_probe"), 0);
  EXPECT_EQ(sim_sysfs_exists("module/layer_probe"), 0);
  // label was changed to "new" above, so the defaults go back in for the tests that follow.
  sim_module_params_reset("layer_probe");
}

TEST_F(LayerModule, LoadTwiceAndUnloadUnknown) {
  ASSERT_EQ(sim_module_load("layer_probe"), 0);
  EXPECT_EQ(sim_module_load("layer_probe"), -EEXIST);
  EXPECT_EQ(sim_module_load("nosuch"), -ENOENT);
  // The refused second load must not disturb the first one, so exactly one unload succeeds.
  EXPECT_EQ(sim_module_unload("layer_probe"), 0);
  EXPECT_EQ(sim_module_unload("layer_probe"), -ENOENT);
}

// As delete_module() refuses it: nothing could undo what the init did.
TEST_F(LayerModule, ModuleWithoutExitCannotBeUnloaded) {
  EXPECT_EQ(sim_module_unload("layer_noexit"), -ENOENT) << "not loaded yet";
  ASSERT_EQ(sim_module_load("layer_noexit"), 0);
  // The refusal leaves the module loaded when the test ends, so the -ENOENT check above only works
  // ahead of the load.
  EXPECT_EQ(sim_module_unload("layer_noexit"), -EBUSY);
  EXPECT_TRUE(sim_module_loaded("layer_noexit"));
}

TEST_F(Layer, LogLevelsAndContinuations) {
  // Drops whatever loading the module has logged, so that the indexes below start at the probe's
  // first message.
  sim_log_clear();
  probe_log_levels();
  // Six calls make five entries, because pr_cont() joins the unfinished pr_warn() line. A printk()
  // without a level is recorded at 4, the same as a warning. Only the dev_warn() entry has a line
  // that differs from its text, by the driver and device prefix.
  ASSERT_EQ(sim_log_count(), 5u);
  struct Want {
    int level;
    const char *text, *line;
  } want[] = {{6, "info 1\n", "info 1\n"},
              {3, "err\n", "err\n"},
              {4, "plain\n", "plain\n"},
              {4, "part one and two\n", "part one and two\n"},
              {4, "device says hi\n", "probe probe0: device says hi\n"}};
  for (size_t i = 0; i < 5; i++) {
    const struct sim_log_entry* e = sim_log_entry(i);
    EXPECT_EQ(e->level, want[i].level) << i;
    EXPECT_STREQ(e->text, want[i].text) << i;
    EXPECT_STREQ(e->line, want[i].line) << i;
  }
  // The result is the index of the entry, and level and text must both match. Level -1 below
  // matches any level, as "plain" was logged at 4.
  EXPECT_EQ(sim_log_find(3, "err\n"), 1);
  EXPECT_EQ(sim_log_find(6, "err\n"), -1);
  EXPECT_EQ(sim_log_count_matching(-1, "plain\n"), 1u);
}

TEST_F(Layer, AllocationCountingAndFaults) {
  // The first allocation is the GFP_ATOMIC one, so the failure hits the GFP_KERNEL one. The BUG is
  // about the calling context and is counted although that allocation yields nothing.
  sim_slab_fail_nth(2);
  probe_alloc_contexts();  // the second allocation fails, kfree(NULL) is fine
  EXPECT_EQ(sim_bug_count(), 1u) << "GFP_KERNEL under a spinlock is reported";
  // The report does not cut the function short: it still reaches spin_unlock(), which brings the
  // count back to 0.
  EXPECT_EQ(sim_preempt_count(), 0);
  sim_reset();  // the BUG was the point
}

TEST_F(Layer, ShowStoreSemantics) {
  // One byte less than a 4096-byte page, the most a show may return. Reading from offset 4000 then
  // leaves 4095 - 4000 = 95 bytes.
  probe_set_fill(4095);
  EXPECT_EQ(Read("class/probe/probe0/fill").size(), 4095u);
  EXPECT_EQ(Read("class/probe/probe0/fill", 4000).size(), 95u);
  EXPECT_EQ(Read("class/probe/probe0/extra/fill").size(), 4095u) << "named group";
  EXPECT_EQ(Read("class/probe/probe0/broken"), "E" + std::to_string(ENODATA));

  std::string page(4096, 'a');
  // A full page is the longest write that gets through. The module copies it with its terminating
  // NUL, 4097 bytes, which is just the size of its array; one byte more is refused with -E2BIG.
  EXPECT_EQ(sim_sysfs_write("class/probe/probe0/echo", page.data(), 4096, 0), 4096);
  EXPECT_EQ(sim_sysfs_write("class/probe/probe0/echo", page.data(), 4097, 0), -E2BIG);
  EXPECT_EQ(sim_sysfs_write("class/probe/probe0/echo", "hey", 3, 0), 3);
  EXPECT_EQ(Read("class/probe/probe0/echo"), "hey");
  EXPECT_EQ(sim_sysfs_write("class/probe/probe0/echo", "", 0, 0), 0);
  // The mode allows this write but the attribute has no store function, hence -EIO. The fill
  // attribute below is 0444 and fails on the mode instead.
  EXPECT_EQ(sim_sysfs_write("class/probe/probe0/nostore", "1", 1, 0), -EIO);
  EXPECT_EQ(sim_sysfs_write("class/probe/probe0/fill", "1", 1, 0), -EACCES);
  EXPECT_EQ(sim_sysfs_write("class/probe/nosuch/fill", "1", 1, 0), -ENOENT);
  EXPECT_EQ(sim_sysfs_is_dir("class/probe/probe0"), 1);
  EXPECT_EQ(sim_sysfs_is_dir("devices/virtual/probe/probe0/echo"), 0);
}

// What one open file reads until the end, n bytes a call.
std::string ReadAll(sim_sysfs_file* f, size_t n) {
  std::string out;
  // Bounds n: a caller may ask for at most 4096 bytes a call.
  char buf[4096];
  ssize_t got;
  while ((got = sim_sysfs_file_read(f, buf, n)) > 0) out.append(buf, got);
  // An error discards the text collected so far and returns only the code.
  return got < 0 ? "E" + std::to_string(-got) : out;
}

// As seq_file does: show runs once for an open file read from offset 0 on,
// later reads are served from its page; a read from 0 again, or from
// elsewhere than where the last one ended, shows again.
TEST_F(Layer, ShowRunsOncePerOpenFileIntoItsPage) {
  // The attribute shows a module-wide counter, so the number read tells how many shows have run.
  // The values below need that counter to start at 0.
  const char* path = "class/probe/probe0/counter";
  int err = 0;
  sim_sysfs_file* f = sim_sysfs_open(path, O_RDONLY, &err);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f, 1), "1\n") << "byte by byte: one show";
  EXPECT_EQ(ReadAll(f, 1), "") << "at the end";
  char buf[16];
  EXPECT_EQ(sim_sysfs_file_pread(f, buf, sizeof(buf), 0), 2);
  EXPECT_EQ(std::string(buf, 2), "2\n") << "offset 0 shows again";
  // The last read ended at offset 2, so offset 1 forces the third show. It yields "3\n", and
  // skipping one byte leaves only the newline.
  EXPECT_EQ(sim_sysfs_file_pread(f, buf, sizeof(buf), 1), 1);
  EXPECT_EQ(buf[0], '\n') << "another offset shows again and skips to it";
  EXPECT_EQ(sim_sysfs_file_write(f, "1", 1), -EBADF);
  sim_sysfs_file* g = sim_sysfs_open(path, O_RDONLY, &err);
  ASSERT_NE(g, nullptr);
  // The counter is shared between open files even though the page is not, so this is the fourth
  // show.
  EXPECT_EQ(ReadAll(g, 64), "4\n") << "each open file has its own page";
  sim_sysfs_close(g);
  sim_sysfs_close(f);

  EXPECT_EQ(sim_sysfs_open(path, O_RDWR, &err), nullptr);
  EXPECT_EQ(err, -EACCES) << "the mode is checked at open";
  EXPECT_EQ(sim_sysfs_open("class/probe/probe0/nosuch", O_RDONLY, &err), nullptr);
  EXPECT_EQ(err, -ENOENT);
}

TEST_F(Layer, OpenFileOfARemovedDevice) {
  ASSERT_EQ(probe_late_device(1), 0);
  int err = 0;
  sim_sysfs_file* f = sim_sysfs_open("class/probe/late/counter", O_RDONLY, &err);
  ASSERT_NE(f, nullptr);
  // The device goes away before anything was read, so there is no page to serve from. The handle
  // outlives the device and still has to be closed.
  probe_late_device(0);
  char buf[16];
  EXPECT_EQ(sim_sysfs_file_read(f, buf, sizeof(buf)), -ENODEV);
  sim_sysfs_close(f);
}

// What an open file has shown already is still read on after its device
// is gone, as from seq_file's page; only a new show fails.
TEST_F(Layer, RemovedFileReadsOnFromItsPage) {
  ASSERT_EQ(probe_late_device(1), 0);
  int err = 0;
  sim_sysfs_file* f = sim_sysfs_open("class/probe/late/counter", O_RDONLY, &err);
  ASSERT_NE(f, nullptr);
  char c = 0, buf[16];
  // One byte is enough to make show fill the page with a digit and a newline; the newline is what
  // remains to be read after the removal.
  ASSERT_EQ(sim_sysfs_file_read(f, &c, 1), 1);
  probe_late_device(0);
  EXPECT_EQ(sim_sysfs_file_read(f, &c, 1), 1);
  EXPECT_EQ(c, '\n');
  EXPECT_EQ(sim_sysfs_file_read(f, buf, sizeof(buf)), -ENODEV) << "the end needs the file";
  EXPECT_EQ(sim_sysfs_file_pread(f, buf, sizeof(buf), 0), -ENODEV) << "a new show";
  sim_sysfs_close(f);
}

TEST_F(Layer, SysfsEmitWantsAPage) {
  EXPECT_EQ(probe_emit(1), 1);
  EXPECT_EQ(sim_warn_count(), 0u);
  EXPECT_EQ(probe_emit(0), 0);
  EXPECT_EQ(sim_warn_count(), 1u);
  sim_reset();  // the WARNING was the point
}

TEST_F(Layer, BinaryFileClipsToItsSize) {
  const char* blob = "class/probe/probe0/blob";
  char buf[200];
  // The module's read and write callbacks copy without checking bounds, so clipping has to happen
  // before they are called. At offset 95 of 100, ten bytes become five; at offset 97, a write of
  // six stores just "abc". At the end itself a read gives 0 but a write gives -EFBIG.
  EXPECT_EQ(sim_sysfs_size(blob), 100);
  EXPECT_EQ(sim_sysfs_read(blob, buf, 200, 0), 100);
  EXPECT_EQ(sim_sysfs_read(blob, buf, 10, 95), 5);
  EXPECT_EQ(sim_sysfs_read(blob, buf, 10, 100), 0);
  EXPECT_EQ(sim_sysfs_read(blob, buf, 10, -1), -EINVAL);
  EXPECT_EQ(sim_sysfs_write(blob, "abcdef", 6, 97), 3);
  EXPECT_EQ(sim_sysfs_write(blob, "abcdef", 6, 100), -EFBIG);
  EXPECT_EQ(sim_sysfs_read(blob, buf, 3, 97), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
}

TEST_F(Layer, DeviceDestroyRemovesTheFirstDeviceWithTheNumber) {
  // The result adds 1 if "same1" is left and 2 if "same2" is, so 2 means that only the device
  // created first went. The probe then destroys by number once more, which removes the other.
  EXPECT_EQ(probe_destroy_by_devt(), 2);
  EXPECT_EQ(sim_sysfs_exists("class/probe/same2"), 0);
}

TEST_F(Layer, MutexOwnerAndClockHandOver) {
  EXPECT_FALSE(probe_mutex_held());
  probe_assert_unheld();
  EXPECT_EQ(sim_bug_count(), 1u) << "lockdep_assert_held() on a free mutex";
  sim_reset();  // the BUG was the point

  // Thread A works 500 us under the mutex; B takes it later and starts
  // from A's release time, since it had to wait for A.
  unsigned long long a_end = 0, b_end = 0;
  std::thread a([&] {
    probe_mutex_busy(500);
    a_end = sim_clock_ns();
  });
  // Joining A before B starts fixes the order in which they take the mutex.
  a.join();
  std::thread b([&] {
    probe_mutex_busy(100);
    b_end = sim_clock_ns();
  });
  b.join();
  EXPECT_EQ(a_end, 500000u);
  // 500 us handed over from A plus 100 us of B's own work. Without the handover B would end at
  // 100000.
  EXPECT_EQ(b_end, 600000u);
}

TEST_F(Layer, IdrLowestFreeFirst) {
  int ids[6];
  // An end of 0 means no upper limit. The probe writes one more id than n when it removes one, so
  // ids needs 5 + 1 entries.
  EXPECT_EQ(probe_idr(ids, 5, 0, 2), 0);
  EXPECT_EQ(ids[0], 0);
  EXPECT_EQ(ids[4], 4);
  EXPECT_EQ(ids[5], 2) << "the freed id comes back first";
  // The range [0, 2) has room for ids 0 and 1 only, so the third allocation fails. A negative
  // remove_id skips both the removal and the extra allocation.
  EXPECT_EQ(probe_idr(ids, 3, 2, -1), 0);
  EXPECT_EQ(ids[2], -ENOSPC);
  int many[201];
  EXPECT_EQ(probe_idr(many, 200, 0, 130), 0);
  EXPECT_EQ(many[199], 199);
  EXPECT_EQ(many[200], 130);
}

}  // namespace
