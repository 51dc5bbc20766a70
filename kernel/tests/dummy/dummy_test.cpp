// Tests of the dummy network device module, loaded into the kernel stand-in.

#include <gtest/gtest.h>
#include <sim/net.h>
#include <sim/sim.h>
#include <uapi/linux/if.h>
#include <uapi/linux/if_link.h>
#include <uapi/linux/rtnetlink.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dummy_fixture.h"

namespace {

// The tests compare this mask for equality with features, hw_features and hw_enc_features, so a
// single bit gained or lost in one of the three makes them fail.
constexpr uint64_t kDummyFeatures = 0x64fdd1069ULL;
// This bit and the next are tested through a mask, so other private flags may be set on the device
// without failing the tests.
constexpr unsigned long long kLiveAddrChange = 1ULL << 15;
constexpr unsigned long long kNoQueue = 1ULL << 19;

using Bytes = std::vector<uint8_t>;

// One rtnetlink link request, built attribute by attribute.
class LinkRequest {
 public:
  // The two headers take 16 bytes each, so attributes begin at offset 32, already aligned. The
  // zeroed ifinfomsg leaves the interface index at 0, so a request picks its device by an
  // IFLA_IFNAME attribute. The message length stays 0 until Send() fills it in.
  LinkRequest(uint16_t type, uint16_t flags) {
    nlmsghdr nlh{};
    nlh.nlmsg_type = type;
    nlh.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
    Append(&nlh, sizeof(nlh));
    ifinfomsg ifm{};
    Append(&ifm, sizeof(ifm));
  }

  // Rewrites the ifinfomsg in place behind the 16-byte netlink header. The pointer is worked out
  // anew on each call because an append may move the buffer. A bit in change selects which flag
  // bits the request is about.
  LinkRequest& Flags(unsigned flags, unsigned change) {
    ifinfomsg* ifm = reinterpret_cast<ifinfomsg*>(buf_.data() + NLMSG_HDRLEN);
    ifm->ifi_flags = flags;
    ifm->ifi_change = change;
    return *this;
  }

  // nla_len counts the 4-byte header and the payload but not the padding: a 6-byte address gives
  // length 10, followed by 2 zero bytes up to 12. Since the true length survives, the tests can
  // send addresses of 5 or 7 bytes and have them refused. Header and payload together must fit the
  // 16-bit length field.
  LinkRequest& Attr(uint16_t type, const void* data, size_t len) {
    nlattr nla{};
    nla.nla_len = static_cast<uint16_t>(NLA_HDRLEN + len);
    nla.nla_type = type;
    Append(&nla, sizeof(nla));
    Append(data, len);
    Pad();
    return *this;
  }
  LinkRequest& Attr(uint16_t type, const Bytes& b) { return Attr(type, b.data(), b.size()); }
  // Sends the terminating NUL as part of the payload, so "dummy" takes 6 bytes and its attribute
  // length is 10.
  LinkRequest& Str(uint16_t type, const std::string& s) {
    return Attr(type, s.c_str(), s.size() + 1);
  }
  LinkRequest& U32(uint16_t type, uint32_t v) { return Attr(type, &v, sizeof(v)); }
  LinkRequest& U8(uint16_t type, uint8_t v) { return Attr(type, &v, sizeof(v)); }

  // IFLA_LINKINFO holding IFLA_INFO_KIND.
  LinkRequest& Kind(const std::string& kind) {
    // Kept as an offset, not a pointer, because the Str() below may reallocate the buffer and
    // leave a pointer dangling.
    size_t start = buf_.size();
    nlattr nest{};
    nest.nla_type = IFLA_LINKINFO;
    Append(&nest, sizeof(nest));
    Str(IFLA_INFO_KIND, kind);
    // The nest's length is known once its content is in place, and it includes the inner padding.
    // For "dummy" it is 4 for the nest header plus 12 for the padded kind attribute, so 16.
    reinterpret_cast<nlattr*>(buf_.data() + start)->nla_len =
        static_cast<uint16_t>(buf_.size() - start);
    return *this;
  }

  // Stamps the total length just before sending, after the attributes have settled the buffer's
  // size. Returns 0 or a negative errno, which the tests compare directly. Tests that leave net
  // null find the resulting device in the initial namespace.
  int Send(struct net* net = nullptr) {
    reinterpret_cast<nlmsghdr*>(buf_.data())->nlmsg_len = static_cast<uint32_t>(buf_.size());
    return sim_rtnetlink(net, buf_.data(), buf_.size());
  }

 private:
  void Append(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
  }
  void Pad() {
    while (buf_.size() % NLA_ALIGNTO) buf_.push_back(0);
  }
  Bytes buf_;
};

// NLM_F_EXCL turns a name already in use into -EEXIST instead of a change to the existing device.
// Without a name the kernel numbers the device itself, and without an address the device keeps its
// random one.
int NewDummy(struct net* net, const Bytes* addr = nullptr, const char* name = nullptr) {
  LinkRequest req(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
  req.Kind("dummy");
  if (name) req.Str(IFLA_IFNAME, name);
  if (addr) req.Attr(IFLA_ADDRESS, *addr);
  return req.Send(net);
}

// Returns the request by value so that callers can chain onto it. The chained calls return
// references into that temporary, which lives until the end of the full expression, so Send() has
// to be part of the same statement.
LinkRequest SetLink(const char* name) {
  LinkRequest req(RTM_SETLINK, 0);
  req.Str(IFLA_IFNAME, name);
  return req;
}

// IFF_UP is passed both as value and as change mask, so the request raises that flag and leaves
// the others alone.
int BringUp(const char* name) { return SetLink(name).Flags(IFF_UP, IFF_UP).Send(); }

// The result is a snapshot: a test that changes the device must call this again to see the effect.
fx_dev_view View(struct net_device* dev) {
  fx_dev_view v;
  fx_view_dev(dev, &v);
  return v;
}

// The view's address field has room for 32 bytes; an Ethernet address fills the first 6.
Bytes Addr(const fx_dev_view& v) { return Bytes(v.addr, v.addr + 6); }

// Gives each test a reset simulator and a leak check. SetUp() records how many slab objects,
// per-CPU areas and devices are live, and TearDown() unloads the module and expects the same
// numbers again. It also expects no lock violation, BUG or WARNING, so a test that provokes one on
// purpose must call sim_reset() before it ends.
class DummyTest : public ::testing::Test {
 protected:
  // The module parameters are reset so that a numdummies value set by an earlier test does not
  // carry over into tests that load without Load(). Likewise -1 is no byte value, unlike what
  // DummyRandomTest passes, so its fixed fill does not linger. The live counts are sampled after
  // the resets, as baselines.
  void SetUp() override {
    sim_reset();
    sim_module_params_reset("dummy");
    sim_random_fill(-1);
    sim_skb_counts_reset();
    slab_ = sim_slab_live();
    percpu_ = sim_percpu_live();
    netdev_ = sim_netdev_live();
    sim_lock_trace_clear();
  }

  // The order matters: the module goes first, taking its devices out of every namespace, then the
  // namespaces are destroyed, and the counts are compared last. A test may unload the module
  // itself, or fail to load it, hence the check before unloading.
  void TearDown() override {
    if (sim_module_loaded("dummy")) {
      EXPECT_EQ(sim_module_unload("dummy"), 0);
    }
    for (struct net* net : nets_) sim_net_destroy(net);
    EXPECT_EQ(fx_kind_dev_count("dummy"), 0u);
    EXPECT_EQ(sim_netdev_live(), netdev_) << "devices not freed";
    EXPECT_EQ(sim_percpu_live(), percpu_) << "per-CPU counters not freed";
    EXPECT_EQ(sim_slab_live(), slab_) << "memory leaked";
    EXPECT_EQ(sim_lock_violations(), 0u) << sim_lock_trace();
    EXPECT_EQ(sim_bug_count(), 0u) << "the stand-in reported a BUG";
    EXPECT_EQ(sim_warn_count(), 0u) << "the stand-in reported a WARNING";
  }

  // The parameter has to be set before the load, since the module makes its devices while loading.
  // It is passed as text, which lets a test hand in "-3". The result is that of the load, so
  // failure tests can check the errno.
  int Load(const char* numdummies) {
    EXPECT_EQ(sim_module_param_set("dummy", "numdummies", numdummies), 0);
    return sim_module_load("dummy");
  }

  // The fixture owns the namespace and destroys it in TearDown(). A test that destroys a namespace
  // itself calls sim_net_create() directly instead, as otherwise it would be destroyed twice.
  struct net* NewNet(const char* name) {
    nets_.push_back(sim_net_create(name));
    return nets_.back();
  }

  // Looks in the initial namespace when net is null. The result is NULL when that namespace has no
  // device of the name, which tests use to prove that a device has gone or moved.
  struct net_device* Dev(const char* name, struct net* net = nullptr) {
    return fx_dev_get(net ? net : fx_init_net(), name);
  }

  long slab_ = 0, percpu_ = 0, netdev_ = 0;
  std::vector<struct net*> nets_;
};

TEST_F(DummyTest, ModuleInformationBlock) {
  EXPECT_STREQ(sim_modinfo("dummy", "name", 0), "dummy");
  EXPECT_STREQ(sim_modinfo("dummy", "alias", 0), "rtnl-link-dummy");
  EXPECT_STREQ(sim_modinfo("dummy", "description", 0),
               "Dummy netdevice driver which discards all packets sent to it");
  EXPECT_STREQ(sim_modinfo("dummy", "license", 0), "GPL");
  EXPECT_STREQ(sim_modinfo("dummy", "parm", 0), "numdummies:Number of dummy pseudo devices");
  EXPECT_STREQ(sim_modinfo("dummy", "parmtype", 0), "numdummies:int");
  // Permission 0 means that the parameter gets no sysfs file, so it cannot be changed there after
  // the load.
  EXPECT_EQ(sim_module_param_perm("dummy", "numdummies"), 0);
}

struct CountCase {
  const char* numdummies;
  unsigned devices;
};

class DummyCountTest : public DummyTest, public ::testing::WithParamInterface<CountCase> {};

// Zero and negative counts are valid: the load succeeds and registers the link kind but makes no
// device, so "-3" behaves like "0".
TEST_P(DummyCountTest, LoadMakesNumdummiesDevices) {
  unsigned long resched = sim_cond_resched_calls();

  ASSERT_EQ(Load(GetParam().numdummies), 0);
  EXPECT_TRUE(sim_rtnl_link_kind_registered("dummy"));
  EXPECT_EQ(fx_kind_dev_count("dummy"), GetParam().devices);
  EXPECT_EQ(sim_net_dev_count(fx_init_net()), GetParam().devices);
  for (unsigned i = 0; i < GetParam().devices; i++) {
    std::string name = "dummy" + std::to_string(i);
    struct net_device* dev = Dev(name.c_str());
    ASSERT_NE(dev, nullptr) << name;
    EXPECT_STREQ(View(dev).kind, "dummy");
  }
  // The load yields the CPU once per device made, so the difference equals the device count, and
  // is 0 for "0" and "-3".
  EXPECT_EQ(sim_cond_resched_calls() - resched, GetParam().devices);

  // Unloading here lets the test look at the state afterwards; TearDown() then finds no module
  // loaded and skips its own unload.
  ASSERT_EQ(sim_module_unload("dummy"), 0);
  EXPECT_FALSE(sim_rtnl_link_kind_registered("dummy"));
  EXPECT_EQ(sim_net_dev_count(fx_init_net()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Counts, DummyCountTest,
                         ::testing::Values(CountCase{"0", 0}, CountCase{"-3", 0}, CountCase{"1", 1},
                                           CountCase{"5", 5}),
                         [](const ::testing::TestParamInfo<CountCase>& info) {
                           // GoogleTest accepts letters, digits and underscores in a parameter
                           // name, so the minus sign is spelled out: "-3" becomes "minus3" and "5"
                           // becomes "n5".
                           std::string n = info.param.numdummies;
                           return n[0] == '-' ? "minus" + n.substr(1) : "n" + n;
                         });

TEST_F(DummyTest, DefaultDeviceIsSetUpAsAQuietEthernetSink) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  struct net_device* dev = Dev("dummy0");
  ASSERT_NE(dev, nullptr);
  fx_dev_view v = View(dev);

  EXPECT_EQ(v.flags, static_cast<unsigned>(IFF_BROADCAST | IFF_NOARP));
  EXPECT_EQ(v.priv_flags & (kLiveAddrChange | kNoQueue), kLiveAddrChange | kNoQueue);
  EXPECT_EQ(v.features, kDummyFeatures);
  EXPECT_EQ(v.hw_features, kDummyFeatures);
  EXPECT_EQ(v.hw_enc_features, kDummyFeatures);
  EXPECT_EQ(v.type, 1u);  // Ethernet
  EXPECT_EQ(v.mtu, 1500u);
  // Zero for both limits means that the device sets no bounds of its own, which is why
  // DummyMtuTest can set an MTU of 0 as well as INT_MAX.
  EXPECT_EQ(v.min_mtu, 0u);
  EXPECT_EQ(v.max_mtu, 0u);
  EXPECT_EQ(v.addr_len, 6u);
  EXPECT_EQ(v.addr_assign_type, 1u);  // random
  EXPECT_EQ(v.name_assign_type, 1u);  // enumerated
  EXPECT_EQ(v.num_tx_queues, 1u);
  EXPECT_EQ(v.num_rx_queues, 1u);
  EXPECT_EQ(v.priv_size, 0u);
  EXPECT_TRUE(v.needs_free_netdev);
  EXPECT_TRUE(v.registered);
  EXPECT_TRUE(v.lstats_set);
  EXPECT_TRUE(v.carrier);
  EXPECT_FALSE(v.up);
  EXPECT_EQ(v.addr[0] & 0x01, 0) << "group address";
  EXPECT_EQ(v.addr[0] & 0x02, 0x02) << "not locally administered";

  // The per-CPU counter record: 16 bytes, 16-byte aligned, GFP_KERNEL.
  sim_percpu_request r = sim_percpu_last_request();
  EXPECT_EQ(r.size, 16u);
  EXPECT_EQ(r.align, 16u);
  EXPECT_EQ(r.gfp, 0xcc0u);
  // CPUs update their own records without sharing a cache line.
  EXPECT_GE(fx_lstats_cpu_distance(dev), 64);
}

// Besides the expected handlers, the test counts other members that are set and wants 0 of them. A
// handler added to one of the module's tables therefore fails here until the fixture and this test
// know about it.
TEST_F(DummyTest, TablesHoldOnlyTheirHandlers) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  struct net_device* dev = Dev("dummy0");
  ASSERT_NE(dev, nullptr);
  fx_tables_view t;
  ASSERT_EQ(fx_view_tables(dev, &t), 0);

  EXPECT_STREQ(t.kind, "dummy");
  EXPECT_EQ(t.priv_size, 0u);
  EXPECT_TRUE(t.has_setup && t.has_validate);
  EXPECT_EQ(t.other_link_members, 0);

  EXPECT_TRUE(t.has_init && t.has_uninit && t.has_xmit && t.has_set_rx_mode && t.has_stats64 &&
              t.has_change_carrier);
  EXPECT_TRUE(t.set_mac_is_eth_mac_addr);
  EXPECT_TRUE(t.validate_is_eth_validate_addr);
  EXPECT_EQ(t.other_ndo_slots, 0);
  // The handler must be installed, yet calling it may not alter the device.
  EXPECT_TRUE(t.set_rx_mode_changes_nothing);

  EXPECT_TRUE(t.ts_info_is_generic);
  EXPECT_EQ(t.other_ethtool_members, 0);

  uint32_t so = 0;
  int32_t phc = 0;
  ASSERT_EQ(fx_ts_info(dev, &so, &phc), 0);
  // The bits are 0x02, 0x08 and 0x10, which add up to 0x1a.
  EXPECT_EQ(so, 0x1au);  // TX_SOFTWARE | RX_SOFTWARE | SOFTWARE
  // An index of -1 says that there is no hardware clock. The variable starts at 0, so the -1 must
  // have come from the call.
  EXPECT_EQ(phc, -1);
}

// Registration can adjust a device's feature masks, so this looks at a device that has been
// through setup alone. It also shows what belongs to which stage: flags and operation tables are
// there, while the counters are not.
TEST_F(DummyTest, SetupOnAFreshDeviceGivesTheExactMasks) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  fx_dev_view v;
  int same_ops = 0;
  ASSERT_EQ(fx_setup_fresh(Dev("dummy0"), &v, &same_ops), 0);
  EXPECT_EQ(v.features, kDummyFeatures);
  EXPECT_EQ(v.hw_features, kDummyFeatures);
  EXPECT_EQ(v.hw_enc_features, kDummyFeatures);
  EXPECT_EQ(v.flags, static_cast<unsigned>(IFF_BROADCAST | IFF_NOARP));
  EXPECT_TRUE(v.needs_free_netdev);
  EXPECT_TRUE(same_ops);
  EXPECT_FALSE(v.lstats_set) << "counters belong to ndo_init, not setup";
}

// With every random byte equal to byte, the first octet comes out as (byte & 0xfe) | 0x02 and the
// other five unchanged. For 0x5d, clearing the group bit gives 0x5c and setting the local bit
// gives 0x5e.
struct RandomCase {
  int byte;
  Bytes addr;
};

class DummyRandomTest : public DummyTest, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(DummyRandomTest, RandomAddressIsUnicastAndLocal) {
  // Has to come before the load, because the address of dummy0 is drawn while the module loads.
  sim_random_fill(GetParam().byte);
  ASSERT_EQ(sim_module_load("dummy"), 0);
  EXPECT_EQ(Addr(View(Dev("dummy0"))), GetParam().addr);
}

INSTANTIATE_TEST_SUITE_P(Bytes, DummyRandomTest,
                         ::testing::Values(RandomCase{0xff, {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff}},
                                           RandomCase{0x00, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
                                           RandomCase{0x5d, {0x5e, 0x5d, 0x5d, 0x5d, 0x5d, 0x5d}}),
                         [](const ::testing::TestParamInfo<RandomCase>& info) {
                           return "byte" + std::to_string(info.param.byte);
                         });

// The whole trace is compared, so the nesting is fixed: the namespace lock is taken first and
// released last, with RTNL inside it. The kind is registered before the first device and
// unregistered after the last one.
TEST_F(DummyTest, LoadTakesTheNamespaceLockThenRtnl) {
  ASSERT_EQ(Load("2"), 0);
  EXPECT_STREQ(sim_lock_trace(),
               "down_write:pernet_ops_rwsem rtnl_lock link_register:dummy "
               "register:dummy0 register:dummy1 rtnl_unlock up_write:pernet_ops_rwsem");
  EXPECT_EQ(sim_lock_violations(), 0u);

  sim_lock_trace_clear();
  ASSERT_EQ(sim_module_unload("dummy"), 0);
  EXPECT_STREQ(sim_lock_trace(),
               "down_write:pernet_ops_rwsem rtnl_lock unregister:dummy0 "
               "unregister:dummy1 link_unregister:dummy rtnl_unlock "
               "up_write:pernet_ops_rwsem");
}

// The third of five devices fails; the two before it and the kind go.
struct FailCase {
  // Names the call that is made to fail, and serves as the test's name suffix too.
  const char* what;
  int expected;
};

class DummyLoadFailureTest : public DummyTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(DummyLoadFailureTest, ThirdOfFiveFailsAndEverythingIsUndone) {
  std::string what = GetParam().what;
  // The fault must be armed before the load. Each branch lets the first two devices through and
  // fails at the third: the slab and per-CPU faults surface as -ENOMEM, while the registration
  // fault returns whatever error the case names.
  if (what == "alloc_netdev")
    sim_slab_fail_nth(3);  // one allocation per device
  else if (what == "__alloc_percpu_gfp")
    sim_fault_set("__alloc_percpu_gfp", 3, -ENOMEM);
  else
    sim_fault_set("register_netdevice", 3, GetParam().expected);
  unsigned long resched = sim_cond_resched_calls();

  EXPECT_EQ(Load("5"), GetParam().expected);
  // Copied into a string at once, so that the calls below cannot change what is compared later.
  std::string trace = sim_lock_trace();
  EXPECT_FALSE(sim_module_loaded("dummy"));
  EXPECT_FALSE(sim_rtnl_link_kind_registered("dummy"));
  EXPECT_EQ(sim_net_dev_count(fx_init_net()), 0u);
  EXPECT_EQ(Dev("dummy0"), nullptr);
  EXPECT_EQ(Dev("dummy1"), nullptr);
  // Two devices succeed and the third fails, and the module yields after each attempt, including
  // the failed one. Devices four and five are never tried, or the count would be higher.
  EXPECT_EQ(sim_cond_resched_calls() - resched, 3u) << "after success and failure alike";
  // The failed third device does not appear in the trace. The two registered ones are removed
  // oldest first, and the kind goes after them, all within the same hold of both locks.
  EXPECT_EQ(trace,
            "down_write:pernet_ops_rwsem rtnl_lock link_register:dummy "
            "register:dummy0 register:dummy1 unregister:dummy0 unregister:dummy1 "
            "link_unregister:dummy rtnl_unlock up_write:pernet_ops_rwsem");
  // TearDown checks that devices, counters and memory all came back.
}

INSTANTIATE_TEST_SUITE_P(Faults, DummyLoadFailureTest,
                         ::testing::Values(FailCase{"alloc_netdev", -ENOMEM},
                                           FailCase{"__alloc_percpu_gfp", -ENOMEM},
                                           FailCase{"register_netdevice", -EBUSY}),
                         [](const ::testing::TestParamInfo<FailCase>& info) {
                           std::string n = info.param.what;
                           return n[0] == '_' ? n.substr(2) : n;
                         });

// "dummy%d" has 32768 names (dummy0 .. dummy32767): the next device cannot
// be named, and the load is undone as for any device that fails. Naming
// is linear, so this takes well under a second.
TEST_F(DummyTest, MoreDevicesThanThePatternHasNamesFailsTheLoadCleanly) {
  // Asks for one device more than there are names: numbers 0 to 32767 are used up, and device
  // 32769 gets -ENFILE.
  EXPECT_EQ(Load("32769"), -ENFILE);
  EXPECT_FALSE(sim_module_loaded("dummy"));
  EXPECT_FALSE(sim_rtnl_link_kind_registered("dummy"));
  EXPECT_EQ(sim_net_dev_count(fx_init_net()), 0u);
  EXPECT_EQ(Dev("dummy32767"), nullptr);
  std::string trace = sim_lock_trace();
  // The two events must be adjacent, which shows that the last possible name was reached, that
  // nothing was registered after it, and that the removal started again from dummy0.
  EXPECT_NE(trace.find(" register:dummy32767 unregister:dummy0 "), std::string::npos);
  // TearDown checks that devices, counters and memory all came back.

  // With every name free again the kind loads as usual.
  EXPECT_EQ(Load("1"), 0);
  EXPECT_NE(Dev("dummy0"), nullptr);
}

// A device name must fit IFNAMSIZ with its NUL, and a registered device
// is not freed: both refused with a WARNING.
TEST_F(DummyTest, AllocationRefusesLongNamesAndFreeingARegisteredDevice) {
  ASSERT_EQ(Load("1"), 0);
  // Fifteen characters and the NUL fill the 16 bytes of IFNAMSIZ exactly; the sixteen-character
  // name below would need 17.
  EXPECT_EQ(fx_alloc_named("fifteen-chars-x"), 1);
  EXPECT_EQ(sim_warn_count(), 0u);
  EXPECT_EQ(fx_alloc_named("sixteen-chars-xx"), 0);
  EXPECT_EQ(sim_warn_count(), 1u);
  fx_free_netdev(Dev("dummy0"));
  EXPECT_EQ(sim_warn_count(), 2u);
  EXPECT_NE(Dev("dummy0"), nullptr) << "still registered and listed";
  // Clears the two warnings provoked above, which TearDown() would otherwise report. The module
  // stays loaded and is unloaded there.
  sim_reset();
}

// Thousands of devices in one namespace: the name and index tables grow
// as devices come, and one taken out of the middle leaves every other
// one found.
TEST_F(DummyTest, ManyDevicesAreFoundByNameAfterOneLeaves) {
  ASSERT_EQ(Load("3000"), 0);
  for (const char* name : {"dummy0", "dummy255", "dummy256", "dummy1500", "dummy2999"})
    EXPECT_NE(Dev(name), nullptr) << name;
  // Created outside NewNet() because the test destroys it itself.
  struct net* other = sim_net_create("other");
  ASSERT_EQ(fx_move(Dev("dummy1500"), other), 0);
  EXPECT_EQ(Dev("dummy1500"), nullptr);
  EXPECT_NE(Dev("dummy1500", other), nullptr);
  for (const char* name : {"dummy0", "dummy1499", "dummy1501", "dummy2999"})
    EXPECT_NE(Dev(name), nullptr) << name;
  EXPECT_EQ(sim_net_dev_count(fx_init_net()), 2999u);
  sim_net_destroy(other);
  // The moved device is deleted together with its namespace and does not return home, so 2999 of
  // the 3000 remain.
  EXPECT_EQ(fx_kind_dev_count("dummy"), 2999u);
}

TEST_F(DummyTest, KindThatCannotBeRegisteredFailsTheLoadBeforeAnyDevice) {
  ASSERT_EQ(fx_foreign_kind_register("dummy"), 0);
  unsigned long resched = sim_cond_resched_calls();

  EXPECT_EQ(Load("3"), -EEXIST);
  EXPECT_EQ(sim_net_dev_count(fx_init_net()), 0u);
  // No yield was counted, so the load gave up before its first attempt at a device.
  EXPECT_EQ(sim_cond_resched_calls(), resched);
  EXPECT_TRUE(sim_rtnl_link_kind_registered("dummy")) << "the other kind stays";
  // The fixture knows nothing of this kind, so the test has to remove it itself.
  fx_foreign_kind_unregister();
}

// with_address separates a request without an address attribute from one that carries an address;
// when it is false, addr is ignored.
struct NewLinkCase {
  const char* label;
  bool with_address;
  Bytes addr;
  int expected;
};

class DummyNewLinkTest : public DummyTest, public ::testing::WithParamInterface<NewLinkCase> {};

TEST_P(DummyNewLinkTest, ValidateAnswersForTheAddress) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  // Sampled after the load, so it already includes dummy0. A refused request must leave this
  // number as it is, and the namespace with that one device.
  long devices = sim_netdev_live();
  const NewLinkCase& c = GetParam();

  EXPECT_EQ(NewDummy(nullptr, c.with_address ? &c.addr : nullptr), c.expected);
  if (c.expected == 0) {
    // The load took dummy0, so the unnamed new device becomes dummy1.
    struct net_device* dev = Dev("dummy1");
    ASSERT_NE(dev, nullptr);
    fx_dev_view v = View(dev);
    EXPECT_STREQ(v.kind, "dummy");
    EXPECT_TRUE(v.lstats_set);
    if (c.with_address) {
      EXPECT_EQ(Addr(v), c.addr);
      EXPECT_EQ(v.addr_assign_type, 3u);  // set by user space
    } else {
      EXPECT_EQ(v.addr_assign_type, 1u);
    }
  } else {
    EXPECT_EQ(sim_netdev_live(), devices) << "no device made";
    EXPECT_EQ(sim_net_dev_count(fx_init_net()), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, DummyNewLinkTest,
    ::testing::Values(
        NewLinkCase{"none", false, {}, 0},
        NewLinkCase{"unicast", true, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 0},
        NewLinkCase{"five_bytes", true, {0x02, 0x11, 0x22, 0x33, 0x44}, -EINVAL},
        NewLinkCase{"seven_bytes", true, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, -EINVAL},
        NewLinkCase{"zero", true, {0, 0, 0, 0, 0, 0}, -EADDRNOTAVAIL},
        NewLinkCase{"group", true, {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}, -EADDRNOTAVAIL},
        NewLinkCase{"broadcast", true, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, -EADDRNOTAVAIL}),
    [](const ::testing::TestParamInfo<NewLinkCase>& info) { return info.param.label; });

// Deleting dummy1 from 0, 1 and 2 leaves a gap that the next unnamed device fills; the one after
// that finds 0 to 2 taken and becomes dummy3. A name asked for explicitly is not renumbered but
// refused when taken.
TEST_F(DummyTest, NewLinkTakesTheLowestFreeNumber) {
  ASSERT_EQ(Load("3"), 0);
  LinkRequest del(RTM_DELLINK, 0);
  del.Str(IFLA_IFNAME, "dummy1");
  ASSERT_EQ(del.Send(), 0);

  ASSERT_EQ(NewDummy(nullptr), 0);
  EXPECT_NE(Dev("dummy1"), nullptr);
  EXPECT_EQ(View(Dev("dummy1")).name_assign_type, 1u);  // enumerated
  ASSERT_EQ(NewDummy(nullptr), 0);
  EXPECT_NE(Dev("dummy3"), nullptr);
  EXPECT_EQ(NewDummy(nullptr, nullptr, "dummy0"), -EEXIST);
}

TEST_F(DummyTest, NewLinkPerCpuFailureMakesNoDevice) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  // Armed after the load, so dummy0 already has its counters and the first allocation to fail is
  // the one for sink0.
  sim_fault_set("__alloc_percpu_gfp", 1, -ENOMEM);
  EXPECT_EQ(NewDummy(nullptr, nullptr, "sink0"), -ENOMEM);
  EXPECT_EQ(Dev("sink0"), nullptr);
}

TEST_F(DummyTest, NewLinkWithoutTheModuleAsksForItsAlias) {
  EXPECT_EQ(NewDummy(nullptr), -EOPNOTSUPP);
  // The expected name is read from the module's own alias, which ties the two together: if the
  // alias changed, the requested name would no longer match and autoloading would break.
  EXPECT_STREQ(sim_rtnetlink_module_request(), sim_modinfo("dummy", "alias", 0));
}

TEST_F(DummyTest, DelLinkRemovesAndFreesTheDevice) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  long percpu = sim_percpu_live();
  long devices = sim_netdev_live();
  ASSERT_EQ(NewDummy(nullptr, nullptr, "sink0"), 0);
  EXPECT_EQ(sim_percpu_live(), percpu + 1);

  LinkRequest del(RTM_DELLINK, 0);
  del.Str(IFLA_IFNAME, "sink0");
  EXPECT_EQ(del.Send(), 0);
  EXPECT_EQ(Dev("sink0"), nullptr);
  EXPECT_EQ(sim_percpu_live(), percpu) << "ndo_uninit frees the counters";
  EXPECT_EQ(sim_netdev_live(), devices) << "needs_free_netdev: the kernel frees it";
}

TEST_F(DummyTest, CarrierFollowsUserSpace) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  struct net_device* dev = Dev("dummy0");
  EXPECT_EQ(SetLink("dummy0").U8(IFLA_CARRIER, 0).Send(), 0);
  EXPECT_FALSE(View(dev).carrier);
  EXPECT_EQ(SetLink("dummy0").U8(IFLA_CARRIER, 1).Send(), 0);
  EXPECT_TRUE(View(dev).carrier);
}

struct MtuCase {
  uint32_t mtu;
  int expected;
};

class DummyMtuTest : public DummyTest, public ::testing::WithParamInterface<MtuCase> {};

// One case is refused all the same: 0x80000000 is one more than INT_MAX and gives -EINVAL.
TEST_P(DummyMtuTest, AnyMtuIsAccepted) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  EXPECT_EQ(SetLink("dummy0").U32(IFLA_MTU, GetParam().mtu).Send(), GetParam().expected);
  // A refused value must leave the default of 1500 in place.
  EXPECT_EQ(View(Dev("dummy0")).mtu, GetParam().expected ? 1500u : GetParam().mtu);
}

INSTANTIATE_TEST_SUITE_P(Mtus, DummyMtuTest,
                         ::testing::Values(MtuCase{0, 0}, MtuCase{1, 0}, MtuCase{9000, 0},
                                           MtuCase{65536, 0}, MtuCase{INT_MAX, 0},
                                           // beyond the kernel's int range
                                           MtuCase{0x80000000u, -EINVAL}),
                         [](const ::testing::TestParamInfo<MtuCase>& info) {
                           return "mtu" + std::to_string(info.param.mtu);
                         });

// eth_mac_addr() refuses a running device with -EBUSY unless it carries the live address change
// flag, so this test fails if setup stops setting that flag. It also shows that a wrong length
// gives -EINVAL and an unusable value -EADDRNOTAVAIL.
TEST_F(DummyTest, AddressChangesWhileUp) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  ASSERT_EQ(BringUp("dummy0"), 0);
  struct net_device* dev = Dev("dummy0");
  ASSERT_TRUE(View(dev).up);

  Bytes fresh = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  EXPECT_EQ(SetLink("dummy0").Attr(IFLA_ADDRESS, fresh).Send(), 0);
  EXPECT_EQ(Addr(View(dev)), fresh);
  EXPECT_EQ(View(dev).addr_assign_type, 3u);

  EXPECT_EQ(SetLink("dummy0").Attr(IFLA_ADDRESS, Bytes{0x01, 0, 0, 0, 0, 1}).Send(),
            -EADDRNOTAVAIL);
  EXPECT_EQ(SetLink("dummy0").Attr(IFLA_ADDRESS, Bytes(6, 0)).Send(), -EADDRNOTAVAIL);
  EXPECT_EQ(SetLink("dummy0").Attr(IFLA_ADDRESS, Bytes{0x02, 1, 2, 3, 4}).Send(), -EINVAL);
  EXPECT_EQ(Addr(View(dev)), fresh) << "refused addresses leave it alone";
}

struct TstampCase {
  bool requested;
  uint64_t stamps;
};

class DummyTstampTest : public DummyTest, public ::testing::WithParamInterface<TstampCase> {};

TEST_P(DummyTstampTest, PacketIsCountedStampedAsAskedAndConsumed) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  ASSERT_EQ(BringUp("dummy0"), 0);
  fx_xmit_result r;
  fx_xmit_one(Dev("dummy0"), 100, GetParam().requested, &r);

  EXPECT_EQ(r.rc, 0);  // NETDEV_TX_OK
  EXPECT_EQ(r.consumed, 1u);
  EXPECT_EQ(r.dropped, 0u);
  // The timestamp hook runs for each packet, asked for or not; the request decides whether a
  // software stamp is taken, as the next two checks show.
  EXPECT_EQ(r.clone_tx_timestamp, 1u);
  EXPECT_EQ(r.sw_tstamps, GetParam().stamps);
  EXPECT_EQ(r.tstamp != 0, GetParam().requested);

  // rxp starts at 1 so that the 0 expected below has to be written by the call.
  uint64_t txp = 0, txb = 0, rxp = 1;
  fx_dev_get_stats(Dev("dummy0"), &txp, &txb, &rxp);
  EXPECT_EQ(txp, 1u);
  EXPECT_EQ(txb, 100u);
  EXPECT_EQ(rxp, 0u);
}

INSTANTIATE_TEST_SUITE_P(Requests, DummyTstampTest,
                         ::testing::Values(TstampCase{false, 0}, TstampCase{true, 1}),
                         [](const ::testing::TestParamInfo<TstampCase>& info) {
                           return info.param.requested ? "requested" : "not_requested";
                         });

// The stack calls ndo_start_xmit with bottom halves disabled inside an
// RCU-bh read section, never preemptible, interrupts on; the per-CPU
// counters are safe there.
TEST_F(DummyTest, TransmitRunsWithBottomHalvesOffInsideRcuBh) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  ASSERT_EQ(BringUp("dummy0"), 0);
  fx_xmit_context c;
  fx_xmit_in_context(Dev("dummy0"), &c);
  EXPECT_EQ(c.rc, 0);
  EXPECT_EQ(c.calls, 1);
  EXPECT_TRUE(c.in_softirq);
  EXPECT_TRUE(c.rcu_bh_held);
  EXPECT_EQ(c.rcu_bh_depth, 1);
  EXPECT_FALSE(c.preemptible);
  EXPECT_FALSE(c.irqs_disabled);
  EXPECT_EQ(sim_preempt_count(), 0) << "bottom halves on again afterwards";
  EXPECT_EQ(sim_rcu_bh_depth(), 0);
  EXPECT_EQ(sim_bug_count(), 0u);
}

// Outside that context the per-CPU counters could land on another CPU's
// record: the stand-in complains as the kernel's preemption debugging does.
TEST_F(DummyTest, PerCpuCountersFromPreemptibleCodeAreABug) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  ASSERT_EQ(BringUp("dummy0"), 0);
  EXPECT_EQ(fx_xmit_direct(Dev("dummy0")), 0);
  EXPECT_EQ(sim_bug_count(), 1u);
  // Guards the index below: with an empty log, count - 1 would wrap round to a huge unsigned
  // value.
  ASSERT_GE(sim_log_count(), 1u);
  EXPECT_STREQ(sim_log_entry(sim_log_count() - 1)->text,
               "BUG: using smp_processor_id() in preemptible [00000000] code");
  sim_reset();  // the BUG was the point
}

// Calls the driver's handler directly, because dev_get_stats() zeroes the record first and would
// hide which fields the driver writes itself.
TEST_F(DummyTest, StatisticsFillOnlyTheTransmitTotals) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  ASSERT_EQ(BringUp("dummy0"), 0);
  struct net_device* dev = Dev("dummy0");
  ASSERT_EQ(fx_xmit_burst(dev, 1, 3, 60, 0), 0u);
  ASSERT_EQ(fx_xmit_burst(dev, 5, 2, 1000, 0), 0u);
  // CPU 0 has sent nothing, so a handler that read just the current CPU's record would report 0
  // here instead of the sum over CPUs 1 and 5: 5 packets and 180 + 2000 = 2180 bytes.
  sim_cpu_set(0);

  rtnl_link_stats64 s;
  // A non-zero pattern in every byte makes a stray write visible, even a write of 0.
  std::memset(&s, 0xa5, sizeof(s));
  fx_get_stats64(dev, &s);
  EXPECT_EQ(s.tx_packets, 5u);
  EXPECT_EQ(s.tx_bytes, 3u * 60 + 2u * 1000);
  const uint64_t untouched = 0xa5a5a5a5a5a5a5a5ULL;
  EXPECT_EQ(s.rx_packets, untouched);
  EXPECT_EQ(s.rx_bytes, untouched);
  EXPECT_EQ(s.tx_dropped, untouched);
  EXPECT_EQ(s.rx_errors, untouched);
  EXPECT_EQ(s.rx_otherhost_dropped, untouched);
}

TEST_F(DummyTest, EightCpusTransmitAMillionPacketsEachWithExactTotals) {
  constexpr unsigned kCpus = 8;
  constexpr uint64_t kPackets = 1000000;
  ASSERT_LE(kCpus, sim_cpu_count());
  ASSERT_EQ(sim_module_load("dummy"), 0);
  ASSERT_EQ(BringUp("dummy0"), 0);
  struct net_device* dev = Dev("dummy0");

  // Sized before the threads start, so the vector never moves under them. Each thread writes its
  // own element, and the element is read after that thread is joined.
  std::vector<uint64_t> bad(kCpus, 0);
  std::vector<std::thread> threads;
  unsigned long long allocations = sim_slab_total();
  for (unsigned cpu = 0; cpu < kCpus; cpu++)
    threads.emplace_back(
        [&, cpu] { bad[cpu] = fx_xmit_burst(dev, cpu, kPackets, 60 + cpu, cpu % 2); });
  uint64_t expected_bytes = 0;
  for (unsigned cpu = 0; cpu < kCpus; cpu++) {
    threads[cpu].join();
    EXPECT_EQ(bad[cpu], 0u) << "cpu " << cpu;
    // Packet sizes run from 60 to 67 bytes, one per CPU, which adds up to 508 million bytes.
    // Because they differ, bytes credited with the wrong packet size would show in the total.
    expected_bytes += kPackets * (60 + cpu);
  }
  // Only the fixture's one buffer per CPU (head and data): nothing per packet.
  EXPECT_EQ(sim_slab_total() - allocations, 2u * kCpus);

  uint64_t txp = 0, txb = 0, rxp = 0;
  fx_dev_get_stats(dev, &txp, &txb, &rxp);
  EXPECT_EQ(txp, kCpus * kPackets);
  EXPECT_EQ(txb, expected_bytes);
  EXPECT_EQ(rxp, 0u);
  sim_skb_counts c;
  sim_skb_counts_read(&c);
  EXPECT_EQ(c.consumed, kCpus * kPackets);
  EXPECT_EQ(c.dropped, 0u);
  // The odd CPUs, 1, 3, 5 and 7, ask for a stamp, so 4 of the 8 million packets carry one.
  EXPECT_EQ(c.sw_tstamps, kCpus / 2 * kPackets);
}

// Names are unique per namespace, so all three devices can be called dummy0. Moving the load's
// device to b frees the name at home, where the next unnamed device takes it again.
TEST_F(DummyTest, UnloadRemovesDevicesInEveryNamespace) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  struct net* a = NewNet("a");
  struct net* b = NewNet("b");
  ASSERT_EQ(NewDummy(a), 0);                // user space made one in a
  ASSERT_EQ(fx_move(Dev("dummy0"), b), 0);  // the load's device moved to b
  ASSERT_NE(Dev("dummy0", a), nullptr);
  ASSERT_NE(Dev("dummy0", b), nullptr);
  ASSERT_EQ(NewDummy(nullptr), 0);  // and a new one at home
  EXPECT_EQ(fx_kind_dev_count("dummy"), 3u);

  ASSERT_EQ(sim_module_unload("dummy"), 0);
  EXPECT_EQ(fx_kind_dev_count("dummy"), 0u);
  EXPECT_EQ(sim_net_dev_count(a), 0u);
  EXPECT_EQ(sim_net_dev_count(b), 0u);
  EXPECT_EQ(sim_net_dev_count(fx_init_net()), 0u);
}

}  // namespace

namespace {

// Searches all log entries for a fragment, so that a message can be matched without the variable
// text around it, such as the place of an assertion.
bool LogHas(const std::string& part) {
  for (size_t i = 0; i < sim_log_count(); i++)
    if (std::string(sim_log_entry(i)->text).find(part) != std::string::npos) return true;
  return false;
}

// The namespace lock comes before RTNL, and every device operation wants
// RTNL: both rules are checked where they are broken, as warnings.
TEST_F(DummyTest, LockRulesBrokenByACallerAreWarnedOf) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  struct net_device* dev = Dev("dummy0");
  ASSERT_NE(dev, nullptr);
  // A broken lock rule is reported but does not stop the call, which still opens the device and
  // returns 0.
  EXPECT_EQ(fx_open_without_rtnl(dev), 0);
  EXPECT_EQ(sim_lock_violations(), 1u) << sim_lock_trace();
  EXPECT_EQ(sim_warn_count(), 1u);
  EXPECT_TRUE(LogHas("locking rule broken: RTNL: assertion failed at "));

  // Wipes the first violation and its warning, so that the count of exactly 1 below belongs to the
  // second rule alone.
  sim_lock_trace_clear();
  sim_reset();
  fx_pernet_lock_under_rtnl();
  EXPECT_EQ(sim_lock_violations(), 1u) << sim_lock_trace();
  EXPECT_TRUE(LogHas("locking rule broken: pernet_ops_rwsem taken while RTNL is held"));
  sim_lock_trace_clear();
  sim_reset();
}

// A socket buffer freed twice is reported once, and not freed again.
TEST_F(DummyTest, SocketBufferFreedTwiceIsReported) {
  fx_skb_free_twice();
  EXPECT_EQ(sim_bug_count(), 1u);
  EXPECT_TRUE(LogHas("BUG: socket buffer freed twice"));
  // Clears the BUG provoked here, as TearDown() expects none.
  sim_reset();
}

// Indexes run up to INT_MAX and start again at 1, passing over those in use.
TEST_F(DummyTest, IndexesWrapPastTheLargestToTheLowestFree) {
  // Makes the next index 1, so the two devices of the load get 1 and 2 whatever was handed out
  // before.
  fx_set_last_ifindex(fx_init_net(), 0);
  ASSERT_EQ(Load("2"), 0);
  ASSERT_EQ(sim_net_dev_count(fx_init_net()), 2u);
  int first = View(Dev("dummy0")).ifindex, second = View(Dev("dummy1")).ifindex;
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 2);
  // The next device gets INT_MAX. The one after it starts again at 1, finds 1 and 2 in use and
  // settles on 3.
  fx_set_last_ifindex(fx_init_net(), INT_MAX - 1);
  ASSERT_EQ(NewDummy(nullptr), 0);
  ASSERT_EQ(NewDummy(nullptr), 0);
  EXPECT_EQ(View(Dev("dummy2")).ifindex, INT_MAX);
  EXPECT_EQ(View(Dev("dummy3")).ifindex, 3);
}

}  // namespace

namespace {

// A namespace that goes takes its dummy devices with it, under the
// namespace lock (for reading) and RTNL.
TEST_F(DummyTest, DestroyingANamespaceRemovesItsDevices) {
  ASSERT_EQ(sim_module_load("dummy"), 0);
  // Not made through NewNet(), since the test destroys it below.
  struct net* a = sim_net_create("a");
  ASSERT_EQ(NewDummy(a), 0);
  ASSERT_NE(Dev("dummy0", a), nullptr);
  EXPECT_EQ(fx_kind_dev_count("dummy"), 2u);
  // Drops the events of the load and the new link, leaving just those of the destruction to
  // compare.
  sim_lock_trace_clear();
  sim_net_destroy(a);
  EXPECT_EQ(fx_kind_dev_count("dummy"), 1u);
  EXPECT_NE(Dev("dummy0"), nullptr);
  // The dummy0 in this trace is the one in namespace a; the one at home has the same name but is
  // untouched. The comparison is exact, so an additional or missing lock step during the
  // destruction fails the test.
  EXPECT_EQ(std::string(sim_lock_trace()),
            "down_read:pernet_ops_rwsem rtnl_lock unregister:dummy0 rtnl_unlock "
            "up_read:pernet_ops_rwsem rtnl_lock rtnl_unlock rtnl_lock rtnl_unlock");
}

}  // namespace
