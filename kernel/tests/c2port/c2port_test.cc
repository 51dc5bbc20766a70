// The C2 port core: module, registration, attributes, flags and ids.
#include <fcntl.h>
#include <sim/sim.h>

#include <cstring>
#include <string>

#include "c2port_fixture.h"

namespace c2port_test {
namespace {

// ---- Module ---------------------------------------------------------------

// Each test starts from a clean stand-in; a load that fails half-way must
// still report no BUG or WARNING.
class C2PortModule : public ::testing::Test {
 protected:
  // Nothing is loaded here, unlike in C2PortTest: each test in this group loads and unloads the
  // module itself, so that a refused load can be checked too.
  void SetUp() override { sim_reset(); }
  // There is no unload here either, so a test that loads a module must also unload it before it
  // returns.
  void TearDown() override {
    EXPECT_EQ(sim_bug_count(), 0u) << "the stand-in reported a BUG";
    EXPECT_EQ(sim_warn_count(), 0u) << "the stand-in reported a WARNING";
  }
};

TEST_F(C2PortModule, InformationBlockAndExports) {
  EXPECT_STREQ(sim_modinfo("core", "name", 0), "core");
  EXPECT_STREQ(sim_modinfo("core", "description", 0), "Silicon Labs C2 port support v. 0.51.0");
  EXPECT_STREQ(sim_modinfo("core", "license", 0), "GPL");
  for (const char* sym : {"c2port_device_register", "c2port_device_unregister"}) {
    // Starting at -1 keeps a lookup that leaves gpl unset from passing as 0, the value for a plain
    // export.
    int gpl = -1;
    EXPECT_TRUE(sim_symbol_exported("core", sym, &gpl)) << sym;
    EXPECT_EQ(gpl, 0) << sym << " must be a plain export";
  }
  // Only those: not another module's, nor a name nobody exports.
  EXPECT_FALSE(sim_symbol_exported("core", "rtnl_lock", nullptr));
  EXPECT_FALSE(sim_symbol_exported(nullptr, "c2port_no_such_function", nullptr));
}

TEST_F(C2PortModule, LoadCreatesClassAndLogsBanner) {
  sim_reset();
  // Taken before the load, this count is the baseline: the last check expects unload to give back
  // all that loading allocated.
  long live = sim_slab_live();
  ASSERT_EQ(sim_module_load("core"), 0);
  ASSERT_GE(sim_log_count(), 1u);
  const struct sim_log_entry* banner = sim_log_entry(0);
  EXPECT_EQ(banner->level, kInfo);
  // With a start position of 0, rfind can only match at the very beginning, so this is a prefix
  // test and the banner may carry more text after the version.
  EXPECT_EQ(std::string(banner->text).rfind("Silicon Labs C2 port support v. 0.51.0", 0), 0u)
      << banner->text;
  EXPECT_EQ(sim_sysfs_is_dir("class/c2port"), 1);
  ASSERT_EQ(sim_module_unload("core"), 0);
  EXPECT_EQ(sim_sysfs_exists("class/c2port"), 0);
  EXPECT_EQ(sim_slab_live(), live);
}

// A board driver that uses the core's exports holds the core: it cannot be
// unloaded before the board driver, and the board driver cannot be loaded
// without it.
TEST_F(C2PortModule, CoreInUseByABoardDriverStaysLoaded) {
  sim_reset();
  long live = sim_slab_live();
  EXPECT_EQ(sim_module_load("c2port_board"), -ENOENT) << "loaded without the core";
  ASSERT_EQ(sim_module_load("core"), 0);
  ASSERT_EQ(sim_module_load("c2port_board"), 0);
  // The board driver registers more than one port: ids 0 and 1 both exist once it is loaded.
  EXPECT_TRUE(sim_sysfs_exists("class/c2port/c2port1"));

  // The refusal must have no side effects: the core stays loaded, and the read of port 0's name
  // below still gets its answer.
  EXPECT_EQ(sim_module_unload("core"), -EWOULDBLOCK);
  EXPECT_TRUE(sim_module_loaded("core"));
  EXPECT_EQ(ReadText(PortFile(0, "name")), "board\n") << "ports still there";

  // This order is required: unloading the board driver takes its ports away and ends its use of
  // the exports, and only then can the core go.
  ASSERT_EQ(sim_module_unload("c2port_board"), 0);
  EXPECT_FALSE(sim_sysfs_exists("class/c2port/c2port0"));
  EXPECT_EQ(sim_module_unload("core"), 0);
  EXPECT_EQ(sim_slab_live(), live);
  EXPECT_EQ(sim_bug_count(), 0u);
}

TEST_F(C2PortModule, ClassCreationFailureFailsTheLoad) {
  sim_reset();
  // The fault hits the first class_create call only, which is why the second load further down
  // succeeds without disarming it.
  sim_fault_set("class_create", 1, -ENOMEM);
  EXPECT_EQ(sim_module_load("core"), -ENOMEM);
  EXPECT_FALSE(sim_module_loaded("core"));
  // The result is the entry's index in the log. The banner is entry 0, logged before the class is
  // created, so the error is entry 1.
  EXPECT_EQ(sim_log_find(kErr, "c2port: failed to allocate class\n"), 1);
  EXPECT_EQ(sim_sysfs_exists("class/c2port"), 0);
  // A later load works.
  EXPECT_EQ(sim_module_load("core"), 0);
  EXPECT_EQ(sim_module_unload("core"), 0);
}

// ---- Registration ---------------------------------------------------------

using C2PortRegister = C2PortTest;

TEST_F(C2PortRegister, MissingOperationsAreRejected) {
  // A nonzero no_ops registers with no operations at all; otherwise missing is a mask of the
  // operations to leave out, one at a time and then several at once. Every row must be refused,
  // since the core needs each of them.
  struct Case {
    unsigned missing;
    int no_ops;
  } cases[] = {
      {0, 1},
      {C2_OP_ACCESS, 0},
      {C2_OP_C2D_DIR, 0},
      {C2_OP_C2D_GET, 0},
      {C2_OP_C2D_SET, 0},
      {C2_OP_C2CK_SET, 0},
      {0x1f, 0},
  };
  c2_target* t = NewTarget();
  // The baseline is taken once the target exists, so only what a registration attempt leaves
  // behind can move it. The same target serves all rows, as a refusal must leave it usable.
  long live = sim_slab_live();
  for (const Case& c : cases) {
    sim_log_clear();
    EXPECT_EQ(c2_target_register_ops(t, "board", c.missing, c.no_ops), -EINVAL)
        << "missing " << c.missing;
    EXPECT_EQ(sim_sysfs_exists("class/c2port/c2port0"), 0);
    // A refusal is reported by its return value alone; nothing is logged.
    EXPECT_EQ(sim_log_count(), 0u);
    EXPECT_EQ(sim_slab_live(), live);
  }
  // Nothing was used up: the first real port is still c2port0.
  EXPECT_EQ(c2_target_register(t, "board"), 0);
}

// The flash size is a signed int: a layout beyond INT_MAX bytes is
// refused before anything is allocated, one up to it registers as usual.
TEST_F(C2PortRegister, FlashLayoutMustFitAnInt) {
  // Both factors fit 16 bits but their product may not fit an int. 65535 x 32769 is 2147516415,
  // above INT_MAX (2147483647), while 65535 x 32768 is 2147450880, which is 32767 below it. The
  // swapped pair shows that only the product counts, not which factor is large.
  struct Case {
    unsigned short block_size, blocks_num;
    int ret;
    const char* size;
  } cases[] = {
      {65535, 65535, -EINVAL, nullptr},
      {65535, 32769, -EINVAL, nullptr},  // INT_MAX + 32768
      {65535, 32768, 0, "2147450880\n"},
      {32768, 65535, 0, "2147450880\n"},
  };
  for (const Case& c : cases) {
    c2_target* t = NewTarget(c.block_size, c.blocks_num);
    long live = sim_slab_live();
    sim_log_clear();
    EXPECT_EQ(c2_target_register(t, "big"), c.ret) << c.block_size << "x" << c.blocks_num;
    if (c.ret) {
      EXPECT_EQ(sim_sysfs_exists("class/c2port/c2port0"), 0);
      EXPECT_EQ(sim_log_count(), 0u);
      EXPECT_EQ(sim_slab_live(), live);
      continue;
    }
    EXPECT_EQ(ReadText(PortFile(0, "flash_size")), c.size);
    // The size of the data file must agree with the number flash_size prints, even this close to
    // the limit.
    EXPECT_EQ(sim_sysfs_size(PortFile(0, "flash_data").c_str()), 2147450880);
    // Giving the port back frees id 0, so the next row that registers is again found at c2port0.
    c2_target_unregister(t);
  }
}

TEST_F(C2PortRegister, OutOfMemoryForTheRecord) {
  c2_target* t = NewTarget();
  long live = sim_slab_live();
  // Only the next allocation fails, so the second registration below goes through with the same
  // target.
  sim_slab_fail_nth(1);
  EXPECT_EQ(c2_target_register(t, "board"), -ENOMEM);
  // 0xdc0 is GFP_KERNEL, 0xcc0, plus the zeroing flag 0x100: the allocation may sleep, and the
  // record starts out as zeros.
  EXPECT_EQ(sim_slab_last_gfp(), 0xdc0u) << "zeroed GFP_KERNEL allocation";
  EXPECT_EQ(sim_slab_live(), live);
  EXPECT_EQ(sim_log_count(), 0u);
  EXPECT_EQ(c2_target_register(t, "board"), 0);
}

TEST_F(C2PortRegister, IdAllocatorAndDeviceCreationErrors) {
  // The two steps fail at different depths. When idr_alloc fails there is only the record to free;
  // when device_add fails, an id has been taken as well and must be returned. Two codes for each
  // show that the error is passed on unchanged rather than replaced by a fixed one.
  struct Case {
    const char* point;
    int err;
  } cases[] = {{"idr_alloc", -ENOSPC},
               {"idr_alloc", -ENOMEM},
               {"device_add", -ENOMEM},
               {"device_add", -EEXIST}};
  c2_target* t = NewTarget();
  long live = sim_slab_live();
  for (const Case& c : cases) {
    // Each fault is armed for one call, so no row disturbs the next, nor the successful
    // registration after the loop.
    sim_fault_set(c.point, 1, c.err);
    EXPECT_EQ(c2_target_register(t, "board"), c.err) << c.point;
    EXPECT_EQ(sim_slab_live(), live) << c.point;
    EXPECT_EQ(sim_sysfs_exists("class/c2port/c2port0"), 0);
  }
  // The id taken before the device failed was given back.
  EXPECT_EQ(c2_target_register(t, "board"), 0);
}

TEST_F(C2PortRegister, IdAllocationContext) {
  c2_target* t;
  NewPort(&t);
  sim_idr_call call = sim_idr_last_call();
  // The id is allocated under a spinlock with interrupts off, where sleeping is forbidden, hence
  // GFP_NOWAIT. Memory that may need a sleep is obtained by the preload, before the lock is taken.
  EXPECT_EQ(call.gfp, 0x800u) << "GFP_NOWAIT";
  EXPECT_TRUE(call.irqs_disabled);
  // One count comes from the preload, which disables preemption until it is ended, and one from
  // the spinlock.
  EXPECT_GE(call.preempt_count, 2) << "spinlock held inside the preload";
  EXPECT_TRUE(call.preloaded);
  EXPECT_EQ(call.preload_gfp, 0xcc0u) << "GFP_KERNEL preload";
  // Back outside, interrupts and the preemption count must be as before, so each lock and preload
  // was matched by its release.
  EXPECT_FALSE(sim_irqs_disabled());
  EXPECT_EQ(sim_preempt_count(), 0);
}

TEST_F(C2PortRegister, IdsCountUpAndFreedIdsAreReusedLowestFirst) {
  c2_target* t[4];
  for (int i = 0; i < 3; i++) EXPECT_EQ(NewPort(&t[i]), i);
  // Id 1 is freed before id 0, so handing ids out in the order they were freed would give 1 next,
  // not the 0 expected below.
  c2_target_unregister(t[1]);
  c2_target_unregister(t[0]);
  EXPECT_EQ(NewPort(&t[3]), 0);
  EXPECT_EQ(c2_target_register(t[0], "again"), 1);
  // Id 2 is still held by t[2], so after 0 and 1 the next free id is 3.
  EXPECT_EQ(c2_target_register(t[1], "third"), 3);
}

TEST_F(C2PortRegister, ClassDevicesHaveNoDeviceNumber) {
  // The ports are sysfs directories only: no device node, so device number 0 for each.
  c2_target *a, *b;
  NewPort(&a, "a");
  NewPort(&b, "b");
  EXPECT_EQ(c2_target_port_devt(a), 0);
  EXPECT_EQ(c2_target_port_devt(b), 0);
}

TEST_F(C2PortRegister, RecordSetUpBeforeTheDevice) {
  c2_target* t = NewTarget();
  ASSERT_EQ(c2_target_register(t, "board"), 0);
  // The whole trace is compared: registration makes this one call and leaves the clock and data
  // lines alone.
  EXPECT_STREQ(c2_target_trace(t), "access(0) ") << "lines released at registration";
  // mutex_init names a lock after the text of its argument, so this string follows the expression
  // used in the core and changes if that is renamed.
  EXPECT_STREQ(c2_target_mutex_name(t), "&c2dev->mutex");
  EXPECT_EQ(ReadText(PortFile(0, "access")), "0\n");
  EXPECT_EQ(ReadText(PortFile(0, "flash_access")), "0\n");
}

TEST_F(C2PortRegister, LongNameIsTruncatedInTheFileButNotInTheLog) {
  const std::string name = "board-with-a-rather-long-name-0123456789";
  ASSERT_EQ(name.size(), 40u);
  c2_target* t;
  NewPort(&t, name.c_str());
  // The stored name keeps the first 31 of the 40 characters. The two lines logged at registration,
  // checked next, still show the name in full.
  EXPECT_EQ(ReadText(PortFile(0, "name")), name.substr(0, 31) + "\n");
  EXPECT_GE(sim_log_find(kInfo, ("C2 port " + name + " added\n").c_str()), 0);
  EXPECT_GE(sim_log_find(kInfo,
                         (name + " flash has 512 blocks x 64 bytes (32768 bytes total)\n").c_str()),
            0);
  // Later messages use the stored name.
  c2_target_unregister(t);
  EXPECT_GE(sim_log_find(kInfo, ("C2 port " + name.substr(0, 31) + " removed\n").c_str()), 0);
}

TEST_F(C2PortRegister, LayoutFiguresAndLogLines) {
  c2_target* t;
  NewPort(&t, "board", 64, 512);
  EXPECT_EQ(ReadText(PortFile(0, "flash_size")), "32768\n");
  EXPECT_EQ(ReadText(PortFile(0, "flash_blocks_num")), "512\n");
  EXPECT_EQ(ReadText(PortFile(0, "flash_block_size")), "64\n");
  EXPECT_EQ(sim_sysfs_size(PortFile(0, "flash_data").c_str()), 32768);

  const std::vector<std::string> info = LogTexts(kInfo);
  ASSERT_GE(info.size(), 2u);
  // Counting from the end ignores any earlier messages and also fixes the order of the two lines.
  EXPECT_EQ(info[info.size() - 2], "C2 port board added\n");
  EXPECT_EQ(info.back(), "board flash has 512 blocks x 64 bytes (32768 bytes total)\n");
  // This is the last entry of any level, so nothing is logged after the layout line. It must be
  // tied to the device, which gives it the device name and the prefix checked below.
  const struct sim_log_entry* e = sim_log_entry(sim_log_count() - 1);
  EXPECT_STREQ(e->dev, "c2port0");
  EXPECT_EQ(std::string(e->line).rfind("c2port c2port0: ", 0), 0u) << e->line;
}

TEST_F(C2PortRegister, EachPortsFileHasItsOwnSize) {
  c2_target *a, *b;
  NewPort(&a, "a", 64, 512);
  NewPort(&b, "b", 512, 16);
  // Port 0 is checked only after port 1 exists. If the size were kept in an attribute shared by
  // all ports, both files would now show 8192 (512 x 16).
  EXPECT_EQ(sim_sysfs_size(PortFile(0, "flash_data").c_str()), 32768);
  EXPECT_EQ(sim_sysfs_size(PortFile(1, "flash_data").c_str()), 8192);
  EXPECT_EQ(ReadText(PortFile(1, "flash_size")), "8192\n");
}

TEST_F(C2PortRegister, ElevenAttributesWithTheirModes) {
  c2_target* t;
  NewPort(&t);
  // The order of the rows matters: the names are joined as they stand and compared with the
  // directory listing, so a new attribute needs a row at its own place, not just anywhere.
  struct File {
    const char* name;
    int mode;
  } files[] = {{"name", 0444},        {"flash_blocks_num", 0444}, {"flash_block_size", 0444},
               {"flash_size", 0444},  {"access", 0644},           {"reset", 0200},
               {"dev_id", 0444},      {"rev_id", 0444},           {"flash_access", 0644},
               {"flash_erase", 0200}, {"flash_data", 0644}};
  std::string expected;
  for (const File& f : files) {
    EXPECT_EQ(sim_sysfs_mode(PortFile(0, f.name).c_str()), f.mode) << f.name;
    expected += std::string(f.name) + "\n";
  }
  // The caller owns the returned list and has to free it.
  char* list = sim_sysfs_list("class/c2port/c2port0");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list), expected);
  free(list);
  // The class entry leads to the device itself.
  EXPECT_EQ(ReadText("devices/virtual/c2port/c2port0/name"), "board\n");
}

TEST_F(C2PortRegister, FileModesAreEnforced) {
  c2_target* t;
  NewPort(&t);
  // The mode alone decides here: a file without write permission refuses the write, and one
  // without read permission refuses the read, whatever the state of the port.
  EXPECT_EQ(WriteText(PortFile(0, "name"), "x"), -EACCES);
  EXPECT_EQ(WriteText(PortFile(0, "dev_id"), "1"), -EACCES);
  EXPECT_EQ(ReadText(PortFile(0, "reset")), "E" + std::to_string(EACCES));
  EXPECT_EQ(ReadText(PortFile(0, "flash_erase")), "E" + std::to_string(EACCES));
}

TEST_F(C2PortRegister, UnregisterRemovesExactlyThatPort) {
  c2_target *a, *b, *c;
  NewPort(&a, "a");
  NewPort(&b, "b");
  NewPort(&c, "c");
  // Registration left "access(0) " in the trace; without this the check for an empty trace below
  // could not hold.
  c2_target_clear_trace(b);
  sim_log_clear();
  c2_target_unregister(b);
  EXPECT_EQ(sim_sysfs_exists("class/c2port/c2port1"), 0);
  EXPECT_EQ(sim_sysfs_exists("devices/virtual/c2port/c2port1"), 0);
  // The neighbours keep their ids: removing port 1 does not renumber port 2.
  EXPECT_EQ(ReadText(PortFile(0, "name")), "a\n");
  EXPECT_EQ(ReadText(PortFile(2, "name")), "c\n");
  EXPECT_EQ(LogTexts(kInfo), std::vector<std::string>{"C2 port b removed\n"});
  EXPECT_STREQ(c2_target_trace(b), "") << "access is not called at removal";

  // With the last port gone, so is the class's directory of devices.
  c2_target_unregister(a);
  // Port c is still registered, so the directory stays until it goes too. The class directory
  // outlives both, as it belongs to the loaded module.
  EXPECT_EQ(sim_sysfs_is_dir("devices/virtual/c2port"), 1);
  c2_target_unregister(c);
  EXPECT_EQ(sim_sysfs_exists("devices/virtual/c2port"), 0);
  EXPECT_EQ(sim_sysfs_is_dir("class/c2port"), 1);
}

TEST_F(C2PortRegister, UnregisterOfNullIsIgnored) {
  c2_target* t;
  NewPort(&t);
  sim_log_clear();
  long live = sim_slab_live();
  // A port is registered at this point so that a null call which touched the wrong record, the log
  // or the allocator would show up in the checks below.
  c2_target_unregister_null();
  EXPECT_EQ(sim_log_count(), 0u);
  EXPECT_EQ(sim_slab_live(), live);
  EXPECT_EQ(ReadText(PortFile(0, "name")), "board\n");
}

TEST_F(C2PortRegister, NoLeaksAfterManyCycles) {
  c2_target* keep;
  // This port holds id 0 throughout, so the cycled one must get id 1 in every round; any other id
  // would mean that the previous round did not return its own.
  NewPort(&keep, "keep");
  c2_target* t = NewTarget();
  long live = sim_slab_live();
  for (int i = 0; i < 200; i++) {
    ASSERT_EQ(c2_target_register(t, "cycle"), 1);
    ASSERT_EQ(WriteText(PortFile(1, "access"), "1"), 1);
    // Each round also uses the bus, so the allocation check covers a port that has been switched
    // on and read, not just registered.
    ASSERT_EQ(ReadText(PortFile(1, "dev_id")), "10\n");
    c2_target_unregister(t);
  }
  EXPECT_EQ(sim_slab_live(), live);
}

// ---- Access, reset, ids ---------------------------------------------------

using C2PortAccess = C2PortTest;

TEST_F(C2PortAccess, SwitchingOnAndOff) {
  c2_target* t;
  NewPort(&t);
  c2_target_clear_trace(t);
  EXPECT_EQ(WriteText(PortFile(0, "access"), "1\n"), 2);
  EXPECT_EQ(ReadText(PortFile(0, "access")), "1\n");
  // The order is part of the check: the clock is put high before the board connects the lines,
  // since a clock held low is what resets a target. The data direction is set last.
  EXPECT_STREQ(c2_target_trace(t), "c2ck_set(1) access(1) c2d_dir(1) ");
  EXPECT_TRUE(c2_target_board_access(t));

  c2_target_clear_trace(t);
  EXPECT_EQ(WriteText(PortFile(0, "access"), "0"), 1);
  EXPECT_EQ(ReadText(PortFile(0, "access")), "0\n");
  // Switching off is left to the board's access operation; the core does not drive the lines
  // itself.
  EXPECT_STREQ(c2_target_trace(t), "access(0) ");
}

TEST_F(C2PortAccess, ParsingOfTheFlags) {
  // Rows run in order on one port, so access_after depends on earlier rows: "x1" fails and keeps
  // the 1 set by " 7x". Any nonzero number counts as on, leading space and trailing text are
  // accepted, and a success returns the full length, 3 for " 7x". A plus sign is not accepted, and
  // an empty write returns 0 and changes nothing.
  struct Case {
    const char* input;
    ssize_t result;
    const char* access_after;
  } cases[] = {
      {"abc", -EINVAL, "0\n"}, {"", 0, "0\n"},    {"2", 1, "1\n"},
      {"-1", 2, "1\n"},        {"0", 1, "0\n"},   {" 7x", 3, "1\n"},
      {"x1", -EINVAL, "1\n"},  {"0\n", 2, "0\n"}, {"+1", -EINVAL, "0\n"},
  };
  c2_target* t;
  NewPort(&t);
  for (const Case& c : cases) {
    EXPECT_EQ(WriteText(PortFile(0, "access"), c.input), c.result) << '"' << c.input << '"';
    EXPECT_EQ(ReadText(PortFile(0, "access")), c.access_after) << '"' << c.input << '"';
  }
  // flash_access parses the same way; a bad text changes nothing.
  ASSERT_EQ(WriteText(PortFile(0, "access"), "1"), 1);
  EXPECT_EQ(WriteText(PortFile(0, "flash_access"), "abc"), -EINVAL);
  EXPECT_EQ(ReadText(PortFile(0, "flash_access")), "0\n");
  // The flag is stored as 0 or 1, so a written 2 reads back as 1.
  EXPECT_EQ(WriteText(PortFile(0, "flash_access"), "2"), 1);
  EXPECT_EQ(ReadText(PortFile(0, "flash_access")), "1\n");
  EXPECT_EQ(LogTexts(kErr).size(), 0u);
}

TEST_F(C2PortAccess, IdsNeedThePortOn) {
  c2_target* t;
  NewPort(&t);
  EXPECT_EQ(ReadText(PortFile(0, "dev_id")), "E" + std::to_string(EBUSY));
  EXPECT_EQ(ReadText(PortFile(0, "rev_id")), "E" + std::to_string(EBUSY));
  // The port's state is checked before the bus is used, so a refused read sends nothing to the
  // target.
  EXPECT_EQ(c2_target_stats(t)->strobes, 0u);
  EXPECT_EQ(LogTexts(kErr).size(), 0u);
}

TEST_F(C2PortAccess, IdReadsInDecimal) {
  // The values include both ends of a byte and 0x80, which must print as 128 and not as a negative
  // number.
  struct Case {
    unsigned char dev_id, rev_id;
    const char *dev_text, *rev_text;
  } cases[] = {{10, 1, "10\n", "1\n"}, {0, 255, "0\n", "255\n"}, {0x80, 0x7f, "128\n", "127\n"}};
  c2_target* t;
  NewPort(&t);
  ASSERT_EQ(WriteText(PortFile(0, "access"), "1"), 1);
  for (const Case& c : cases) {
    c2_target_knobs(t)->dev_id = c.dev_id;
    c2_target_knobs(t)->rev_id = c.rev_id;
    EXPECT_EQ(ReadText(PortFile(0, "dev_id")), c.dev_text);
    EXPECT_EQ(ReadText(PortFile(0, "rev_id")), c.rev_text);
  }
  const struct c2_target_stats* s = c2_target_stats(t);
  // Three rows with two files each make six reads, and each one selects its register again before
  // reading: nothing is remembered from the read before.
  EXPECT_EQ(s->address_writes, 6u);
  EXPECT_EQ(s->data_reads, 6u);
  // Address write 12 strobes, data read 15 with the WAIT answered at once.
  EXPECT_EQ(s->strobes, 6u * (12 + 15));
  EXPECT_EQ(s->protocol_errors, 0u) << c2_target_last_error(t);
  EXPECT_EQ(s->timing_errors, 0u) << c2_target_last_error(t);
  // Equal minimum and maximum mean that every low phase lasted exactly 1 us.
  EXPECT_EQ(s->min_low_ns, 1000u);
  EXPECT_EQ(s->max_low_ns, 1000u);
  EXPECT_FALSE(sim_irqs_disabled());
}

// One open file, read a byte at a time (as `head -c1` loops or a shell's
// read builtin do): the id is read from the target once, and the rest of
// the text comes from the file's page.
TEST_F(C2PortAccess, ByteByByteReaderReadsTheTargetOnce) {
  c2_target* t;
  NewPort(&t);
  ASSERT_EQ(WriteText(PortFile(0, "access"), "1"), 1);
  c2_target_clear_stats(t);
  int err = 0;
  sim_sysfs_file* f = sim_sysfs_open(PortFile(0, "dev_id").c_str(), O_RDONLY, &err);
  ASSERT_NE(f, nullptr) << err;
  std::string text;
  char c;
  while (sim_sysfs_file_read(f, &c, 1) == 1) text += c;
  sim_sysfs_close(f);
  // Three reads deliver '1', '0' and the newline; the fourth returns 0 and ends the loop.
  EXPECT_EQ(text, "10\n");
  EXPECT_EQ(c2_target_stats(t)->address_writes, 1u);
  EXPECT_EQ(c2_target_stats(t)->data_reads, 1u);
}

TEST_F(C2PortAccess, EveryStrobeOneMicrosecondLowAndOneHigh) {
  c2_target* t;
  NewPort(&t);
  ASSERT_EQ(WriteText(PortFile(0, "access"), "1"), 1);
  unsigned long long before = sim_clock_ns();
  unsigned long irq_offs = sim_irq_disable_count();
  ASSERT_EQ(ReadText(PortFile(0, "dev_id")), "10\n");
  // 27 strobes of 2 us each, interrupts off once in each.
  EXPECT_EQ(sim_clock_ns() - before, 27u * 2000u);
  // Interrupts are turned off for one strobe at a time, not for a whole frame, so the low phase
  // cannot be stretched while interrupts still get a chance between strobes.
  EXPECT_EQ(sim_irq_disable_count() - irq_offs, 27u);
}

// The waits between frames: 1 us after each WAIT strobe that reads low and
// after each poll read that has to be repeated.
TEST_F(C2PortAccess, WaitsAfterLowReadingsAndRepeatedPolls) {
  // Each knob is varied alone first, then all three together, so a wrong formula for one kind of
  // wait is not hidden by another. 19 low strobes is the longest wait that still succeeds, since
  // the core gives up after 20.
  struct Case {
    int wait_low, in_busy_reads, out_ready_reads;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {7, 0, 0}, {19, 0, 0}, {0, 5, 0}, {0, 0, 9}, {2, 3, 4}};
  c2_target* t;
  NewPort(&t);
  PowerUp(0);
  const std::string flash = PortFile(0, "flash_data");
  char byte;
  // One-byte read, no waiting: address write, command, InBusy, OutReady,
  // status, 3 x (parameter, InBusy), OutReady, status, OutReady, data.
  const unsigned long long base_strobes =
      12 + 15 + 12 + 12 + 15 + 3 * (15 + 12) + 12 + 15 + 12 + 15;
  for (const Case& c : cases) {
    c2_target_knobs(t)->wait_low_strobes = c.wait_low;
    c2_target_knobs(t)->in_busy_reads = c.in_busy_reads;
    c2_target_knobs(t)->out_ready_reads = c.out_ready_reads;
    c2_target_clear_stats(t);
    unsigned long long before = sim_clock_ns();
    ASSERT_EQ(sim_sysfs_read(flash.c_str(), &byte, 1, 0), 1);
    // Seven data frames; four InBusy polls; two OutReady waits, for the
    // answer to the command and for the status and data of the block (the
    // InBusy read that finds the target idle already counts one of them).
    unsigned long long wait_strobes = 7ull * c.wait_low;
    unsigned long long busy_reads = 4ull * c.in_busy_reads;
    unsigned long long ready_reads = c.out_ready_reads ? 2ull * (c.out_ready_reads - 1) : 0;
    // A repeated poll is an address read of 12 strobes, while a low WAIT adds a single strobe. The
    // base is 201, so the row {2, 3, 4} gives 201 + 14 + 12 x (12 + 6) = 431.
    unsigned long long strobes = base_strobes + wait_strobes + 12 * (busy_reads + ready_reads);
    EXPECT_EQ(c2_target_stats(t)->strobes, strobes)
        << c.wait_low << "/" << c.in_busy_reads << "/" << c.out_ready_reads;
    // Each strobe takes 2 us and each wait adds 1 us: for {2, 3, 4} that is 862 us + 32 us = 894
    // us.
    EXPECT_EQ(sim_clock_ns() - before,
              strobes * 2000 + (wait_strobes + busy_reads + ready_reads) * 1000)
        << c.wait_low << "/" << c.in_busy_reads << "/" << c.out_ready_reads;
  }
}

TEST_F(C2PortAccess, FlashProgrammingNeedsThePortOn) {
  c2_target* t;
  NewPort(&t);
  EXPECT_EQ(WriteText(PortFile(0, "flash_access"), "1"), -EBUSY);
  // This refusal is logged, unlike the EBUSY from the id, reset and flash files, which stay
  // silent.
  EXPECT_EQ(LogTexts(kErr), std::vector<std::string>{"cannot enable board flash programming\n"});
  // With the port off the flag is not touched. This differs from a target that fails to answer,
  // after which FailedEnableLeavesFlashAccessSet expects the flag to read 1.
  EXPECT_EQ(ReadText(PortFile(0, "flash_access")), "0\n");
  EXPECT_EQ(c2_target_stats(t)->strobes, 0u);
}

TEST_F(C2PortAccess, EnablingFlashProgramming) {
  c2_target* t;
  NewPort(&t);
  ASSERT_EQ(WriteText(PortFile(0, "access"), "1"), 1);
  unsigned long long before = sim_clock_ns();
  EXPECT_EQ(WriteText(PortFile(0, "flash_access"), "1"), 1);
  const struct c2_target_stats* s = c2_target_stats(t);
  EXPECT_TRUE(s->flash_enabled);
  // The register is selected once, and both data writes then go to it.
  EXPECT_EQ(s->address_writes, 1u);
  EXPECT_EQ(s->data_writes, 2u);
  // Three frames (12 + 15 + 15 strobes of 2 us), then 25 ms of settling.
  EXPECT_EQ(sim_clock_ns() - before, 42u * 2000u + 25000000u);
  // The target saw the enable at the WAIT answer; then the rest of that
  // strobe, the STOP and the settling.
  EXPECT_EQ(sim_clock_ns() - s->enable_ns, 3000u + 25000000u);
  EXPECT_EQ(ReadText(PortFile(0, "flash_access")), "1\n");

  // Disabling is a flag change only.
  unsigned long long strobes = s->strobes;
  EXPECT_EQ(WriteText(PortFile(0, "flash_access"), "0"), 1);
  EXPECT_EQ(ReadText(PortFile(0, "flash_access")), "0\n");
  // s points at the live counters, which is why the earlier value had to be copied before the
  // write.
  EXPECT_EQ(s->strobes, strobes);
}

TEST_F(C2PortAccess, SwitchingOffKeepsFlashAccessButBlocksTheFlash) {
  c2_target* t;
  NewPort(&t);
  PowerUp(0);
  ASSERT_EQ(WriteText(PortFile(0, "access"), "0"), 1);
  // The two flags are independent: the flash operations need both, so a kept flash_access does not
  // open the flash while the port is off.
  EXPECT_EQ(ReadText(PortFile(0, "flash_access")), "1\n");
  char buf[16];
  EXPECT_EQ(sim_sysfs_read(PortFile(0, "flash_data").c_str(), buf, sizeof(buf), 0), -EBUSY);
  EXPECT_EQ(WriteText(PortFile(0, "flash_erase"), "1"), -EBUSY);
  EXPECT_EQ(ReadText(PortFile(0, "dev_id")), "E" + std::to_string(EBUSY));
  EXPECT_EQ(WriteText(PortFile(0, "reset"), "1"), -EBUSY);
  EXPECT_EQ(LogTexts(kErr).size(), 0u);
  EXPECT_EQ(c2_target_stats(t)->protocol_errors, 0u) << c2_target_last_error(t);
}

TEST_F(C2PortAccess, ResetPulseClearsFlashAccess) {
  c2_target* t;
  NewPort(&t);
  PowerUp(0);
  // The text is not parsed: any content triggers the pulse, and the result is its length, 8.
  EXPECT_EQ(WriteText(PortFile(0, "reset"), "anything"), 8);
  // The target forgets the enable when it is reset, so the core's flag has to be cleared with it;
  // access stays on because the lines are still connected.
  EXPECT_EQ(ReadText(PortFile(0, "flash_access")), "0\n");
  EXPECT_EQ(ReadText(PortFile(0, "access")), "1\n");
  const struct c2_target_stats* s = c2_target_stats(t);
  EXPECT_EQ(s->resets, 1u);
  EXPECT_EQ(s->last_reset_low_ns, 25000u);
  // With interrupts off, nothing can lengthen the 25 us low pulse.
  EXPECT_TRUE(s->last_reset_irqs_off);
  EXPECT_FALSE(s->flash_enabled) << "the target was reset";
  EXPECT_EQ(s->timing_errors, 0u) << c2_target_last_error(t);
  // The flash needs programming enabled again.
  char buf[4];
  EXPECT_EQ(sim_sysfs_read(PortFile(0, "flash_data").c_str(), buf, sizeof(buf), 0), -EBUSY);
}

TEST_F(C2PortAccess, ResetNeedsThePortOn) {
  c2_target* t;
  NewPort(&t);
  EXPECT_EQ(WriteText(PortFile(0, "reset"), "1"), -EBUSY);
  // The port is checked before the clock line is touched, so the target sees no pulse at all.
  EXPECT_EQ(c2_target_stats(t)->resets, 0u);
}

}  // namespace
}  // namespace c2port_test
