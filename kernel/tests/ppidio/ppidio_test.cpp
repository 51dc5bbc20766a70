// Tests of the ppidio comedi driver, loaded into the kernel stand-in.

#include <gtest/gtest.h>
#include <sim/comedi.h>
#include <sim/sim.h>
#include <uapi/linux/comedi.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "ppidio_fixture.h"

namespace {

using Bases = std::vector<unsigned long>;

// Loads the three modules and creates one comedi device for a test. The baselines are read before
// the first load and compared after the last unload, so a test may end with its device still
// configured: destroying the device has to give the ranges back.
class PpidioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_reset();
    fx_chips_attach();
    slab_ = sim_slab_live();
    bad_releases_ = sim_ioport_bad_releases();
    ASSERT_EQ(sim_module_load("comedi"), 0);
    ASSERT_EQ(sim_module_load("comedi_ppidio"), 0);
    ASSERT_EQ(sim_module_load("ppidio"), 0);
    dev_ = sim_comedi_device_create();
    ASSERT_NE(dev_, nullptr);
    sim_comedi_trace_clear();
  }

  // The order matters: a configured device keeps ppidio loaded, and ppidio holds the other two
  // modules, so the device goes first and the modules follow in reverse load order. One test
  // unloads ppidio itself, hence the check.
  void TearDown() override {
    sim_comedi_device_destroy(dev_);
    if (sim_module_loaded("ppidio")) {
      EXPECT_EQ(sim_module_unload("ppidio"), 0);
    }
    EXPECT_EQ(sim_module_unload("comedi_ppidio"), 0);
    EXPECT_EQ(sim_module_unload("comedi"), 0);
    fx_chips_detach();
    EXPECT_EQ(Held(), Bases{}) << "port ranges left claimed";
    EXPECT_EQ(sim_ioport_bad_releases(), bad_releases_) << "a range given back twice";
    EXPECT_EQ(sim_slab_live(), slab_) << "memory leaked";
    EXPECT_EQ(sim_bug_count(), 0u) << "the stand-in reported a BUG";
    EXPECT_EQ(sim_warn_count(), 0u) << "the stand-in reported a WARNING";
  }

  int Config(const std::vector<int>& options) {
    return fx_config(dev_, "ppidio", options.data(), static_cast<unsigned>(options.size()));
  }

  static Bases Held() {
    unsigned long starts[64];
    int n = fx_held_ranges(starts, 64);
    return Bases(starts, starts + std::min(n, 64));
  }

  // Base of each subdevice, 0 for the unused ones.
  Bases SubdevBases() {
    Bases b;
    for (int i = 0; i < fx_n_subdevices(dev_); i++) {
      // Type and base must agree: DIO with a base, unused with 0. A refused chip keeps its index,
      // so entry i here answers option i.
      EXPECT_EQ(fx_subdev_type(dev_, i),
                fx_subdev_base(dev_, i) ? COMEDI_SUBD_DIO : COMEDI_SUBD_UNUSED);
      b.push_back(fx_subdev_base(dev_, i));
    }
    return b;
  }

  struct comedi_device* dev_ = nullptr;
  long slab_ = 0;
  unsigned long bad_releases_ = 0;
};

TEST_F(PpidioTest, ModuleInformationBlock) {
  EXPECT_STREQ(sim_modinfo("ppidio", "name", 0), "ppidio");
  EXPECT_STREQ(sim_modinfo("ppidio", "description", 0),
               "Comedi driver for standalone ppidio devices");
  EXPECT_STREQ(sim_modinfo("ppidio", "license", 0), "GPL");
}

struct AttachCase {
  const char* label;
  std::vector<int> options;
  int expected;
  Bases subdevices;  // base per subdevice, 0 = unused
};

class PpidioAttachTest : public PpidioTest, public ::testing::WithParamInterface<AttachCase> {};

TEST_P(PpidioAttachTest, OneSubdevicePerListedChip) {
  const AttachCase& c = GetParam();
  // A chip that cannot be claimed does not fail the attach: the call still returns 0 and the
  // device counts as attached, with an unused subdevice in that place.
  ASSERT_EQ(Config(c.options), c.expected);
  ASSERT_TRUE(fx_attached(dev_));
  EXPECT_EQ(SubdevBases(), c.subdevices);

  Bases held;
  // The expected ranges are the non-zero bases in ascending order, since Held() is compared
  // element by element: {0x300, 0, 0x308} gives {0x300, 0x308}.
  for (unsigned long b : c.subdevices)
    if (b) held.push_back(b);
  std::sort(held.begin(), held.end());
  EXPECT_EQ(Held(), held);
  for (unsigned long b : held) EXPECT_EQ(fx_chip_control(b), 0x9b) << "all inputs";
  EXPECT_EQ(sim_log_find(4, "no devices specified\n"), -1);
}

// Bases stand four ports apart, the size of one chip's range, so neighbours touch without
// overlapping: Chips(31) runs from 0x300 to 0x378.
std::vector<int> Chips(int n) {
  std::vector<int> o;
  for (int i = 0; i < n; i++) o.push_back(0x300 + 4 * i);
  return o;
}

Bases ChipBases(int n) {
  Bases b;
  for (int i = 0; i < n; i++) b.push_back(0x300ul + 4 * i);
  return b;
}

// A zero ends the list, so 0x308 after it yields no subdevice at all. A base that cannot be
// claimed only leaves an unused entry: 0x302 needs ports 0x302 to 0x305, two of which 0x300
// already holds, and four ports from 0xfffe run past 0xffff. A valid base after the bad one shows
// that the walk went on.
INSTANTIATE_TEST_SUITE_P(
    Options, PpidioAttachTest,
    ::testing::Values(AttachCase{"two_then_end", {0x300, 0x304, 0, 0x308}, 0, {0x300, 0x304}},
                      AttachCase{"same_base_twice", {0x300, 0x300}, 0, {0x300, 0}},
                      AttachCase{"overlapping", {0x300, 0x302, 0x308}, 0, {0x300, 0, 0x308}},
                      AttachCase{"past_port_space", {0xfffe, 0x300}, 0, {0, 0x300}},
                      AttachCase{"negative", {-4, 0x300}, 0, {0, 0x300}},
                      AttachCase{"thirty_one", Chips(31), 0, ChipBases(31)}),
    [](const ::testing::TestParamInfo<AttachCase>& info) { return info.param.label; });

// The last option is the deprecated auxiliary-data length: comedi refuses
// a configuration with it set before the driver sees it, so 31 chips are
// the most a device can have.
TEST_F(PpidioTest, LastOptionSetIsRefusedByComedi) {
  std::vector<int> options = Chips(32);
  // Chips(32) puts 0x37c in option 31 as well, so the two lists differ only in the options before
  // it; the refusal must depend on that one alone.
  std::vector<int> only_last(32, 0);
  only_last[31] = 0x37c;
  for (const std::vector<int>* o : {&options, &only_last}) {
    sim_log_clear();
    sim_comedi_trace_clear();
    EXPECT_EQ(Config(*o), -EINVAL);
    EXPECT_FALSE(fx_attached(dev_));
    EXPECT_STREQ(sim_comedi_trace(), "") << "the driver saw the record";
    ASSERT_EQ(sim_log_count(), 1u);
    const struct sim_log_entry* e = sim_log_entry(0);
    EXPECT_EQ(e->level, 4);
    EXPECT_STREQ(e->text, "comedi_config --init_data is deprecated\n");
    EXPECT_STREQ(e->dev, "comedi0");
    EXPECT_EQ(Held(), Bases{});
  }
  EXPECT_EQ(Config(Chips(31)), 0) << "the device is still free";
}

// Zero in option 0 ends the list before any chip, and an empty list is an error, unlike a chip
// that is merely skipped. The 0x300 behind it is never claimed.
TEST_F(PpidioTest, FirstOptionZeroIsRefused) {
  EXPECT_EQ(Config({0, 0x300}), -EINVAL);
  EXPECT_FALSE(fx_attached(dev_));
  EXPECT_EQ(Held(), Bases{});
  long i = sim_log_find(4, "no devices specified\n");
  ASSERT_GE(i, 0);
  EXPECT_STREQ(sim_log_entry(static_cast<size_t>(i))->dev, "comedi0");
}

TEST_F(PpidioTest, ChipClaimedByAnotherDriverIsLeftOut) {
  ASSERT_EQ(fx_foreign_claim(0x304), 0);
  ASSERT_EQ(Config({0x300, 0x304, 0x308}), 0);
  EXPECT_EQ(SubdevBases(), (Bases{0x300, 0, 0x308}));
  ASSERT_EQ(fx_deconfig(dev_), 0);
  EXPECT_EQ(Held(), Bases{0x304}) << "the other driver's range stays";
  fx_foreign_release(0x304);
}

TEST_F(PpidioTest, SetUpFailureInTheMiddleGivesEveryRangeBackOnce) {
  // The third init call fails, after 0x308 has been requested. Attach releases 0x308 itself,
  // because that subdevice was never set up, and detach releases 0x300 and 0x304. Releasing 0x308
  // in both places would trip the check in TearDown; 0x30c is never requested.
  sim_fault_set("subdev_ppidio_io_init", 3, -ENODEV);
  EXPECT_EQ(Config({0x300, 0x304, 0x308, 0x30c}), -ENODEV);
  EXPECT_FALSE(fx_attached(dev_));
  EXPECT_STREQ(sim_comedi_trace(),
               "attach:ppidio request:0x300+4 request:0x304+4 request:0x308+4 "
               "release:0x308+4 detach:ppidio release:0x300+4 release:0x304+4");
  EXPECT_EQ(Held(), Bases{});
  EXPECT_EQ(fx_n_subdevices(dev_), 0) << "the framework cleaned up";
}

TEST_F(PpidioTest, SubdevicesThatCannotBeMadeFailTheAttach) {
  // The first allocation after this line fails. The trace shows no request, so no port is claimed
  // before the subdevices exist, and detach must cope with having none.
  sim_slab_fail_nth(1);
  EXPECT_EQ(Config({0x300}), -ENOMEM);
  EXPECT_FALSE(fx_attached(dev_));
  EXPECT_STREQ(sim_comedi_trace(), "attach:ppidio detach:ppidio");
}

TEST_F(PpidioTest, DeconfigureGivesBackExactlyTheHeldRanges) {
  ASSERT_EQ(fx_foreign_claim(0x310), 0);
  // Two options fail to claim: the second 0x300 clashes with the first, and 0x310 belongs to
  // someone else. Detach must skip both, or 0x300 would be released twice and the other holder
  // would lose its range.
  ASSERT_EQ(Config({0x300, 0x300, 0x310, 0x320}), 0);
  EXPECT_EQ(SubdevBases(), (Bases{0x300, 0, 0, 0x320}));
  sim_comedi_trace_clear();

  ASSERT_EQ(fx_deconfig(dev_), 0);
  EXPECT_STREQ(sim_comedi_trace(), "detach:ppidio release:0x300+4 release:0x320+4");
  EXPECT_EQ(Held(), Bases{0x310});
  fx_foreign_release(0x310);
}

TEST_F(PpidioTest, ChipsAreDrivenAtTheirOwnBase) {
  ASSERT_EQ(Config({0x300, 0x308}), 0);
  EXPECT_EQ(fx_subdev_n_chan(dev_, 1), 24);
  // Port A of the second chip.
  EXPECT_EQ(fx_subdev_bits(dev_, 1, 0xff, 0xa5) & 0xff, 0xa5u);
  EXPECT_EQ(fx_chip_port(0x308, 0), 0xa5);
  EXPECT_EQ(fx_chip_port(0x300, 0), -1) << "the first chip was not touched";
}

TEST_F(PpidioTest, ConfiguredDeviceKeepsTheModuleAndRefusesASecondConfig) {
  ASSERT_EQ(Config({0x300}), 0);
  EXPECT_EQ(Config({0x304}), -EBUSY);
  EXPECT_EQ(sim_module_unload("ppidio"), -EWOULDBLOCK);
  ASSERT_EQ(fx_deconfig(dev_), 0);
  EXPECT_EQ(sim_module_unload("ppidio"), 0);
  EXPECT_EQ(Config({0x300}), -EIO) << "no driver of that name any more";
}

// The build records what ppidio uses of comedi and its PPI support, so
// it loads only after both, and holds them while it is loaded.
class PpidioModule : public ::testing::Test {
 protected:
  void SetUp() override { sim_reset(); }
  void TearDown() override {
    EXPECT_EQ(sim_bug_count(), 0u) << "the stand-in reported a BUG";
    EXPECT_EQ(sim_warn_count(), 0u) << "the stand-in reported a WARNING";
  }
};

TEST_F(PpidioModule, NeedsComediAndComediPpidio) {
  EXPECT_EQ(sim_module_load("ppidio"), -ENOENT);
  ASSERT_EQ(sim_module_load("comedi"), 0);
  EXPECT_EQ(sim_module_load("ppidio"), -ENOENT) << "comedi_ppidio is missing";
  ASSERT_EQ(sim_module_load("comedi_ppidio"), 0);
  ASSERT_EQ(sim_module_load("ppidio"), 0);
  EXPECT_EQ(sim_module_unload("comedi"), -EWOULDBLOCK);
  EXPECT_EQ(sim_module_unload("comedi_ppidio"), -EWOULDBLOCK);
  EXPECT_EQ(sim_module_unload("ppidio"), 0);
  EXPECT_EQ(sim_module_unload("comedi_ppidio"), 0);
  EXPECT_EQ(sim_module_unload("comedi"), 0);
  // The two refused loads logged what was missing, as the kernel does.
  std::vector<std::string> unknown;
  for (size_t i = 0; i < sim_log_count(); i++) {
    std::string text = sim_log_entry(i)->text;
    if (text.find("Unknown symbols") != std::string::npos) unknown.push_back(text);
  }
  ASSERT_EQ(unknown.size(), 2u);
  // Entries follow the order of the loads. The space after "comedi" matters: without it the text
  // would also match "from comedi_ppidio".
  EXPECT_NE(unknown[0].find("from comedi "), std::string::npos) << unknown[0];
  EXPECT_NE(unknown[1].find("from comedi_ppidio "), std::string::npos) << unknown[1];
}

}  // namespace
