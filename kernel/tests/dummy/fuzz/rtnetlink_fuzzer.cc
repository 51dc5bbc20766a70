// libFuzzer over rtnetlink link requests to a kernel with the dummy module
// loaded: whatever the request, nothing crashes, no locking rule breaks,
// and unloading the module leaves no device, counter record or memory.
//
// Input: byte 0 even - a link request whose type comes from byte 1, flags
// from byte 2, ifinfomsg flags/change from bytes 3..4, and attributes from
// the rest; byte 0 odd - the rest is the whole message, header included.

#include <sim/net.h>
#include <sim/sim.h>
#include <uapi/linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "rtnetlink fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const long slab = sim_slab_live();
  static const long percpu = sim_percpu_live();
  static const long netdev = sim_netdev_live();

  if (size < 1 || size > 4096) return 0;
  std::vector<uint8_t> msg;
  if (data[0] & 1) {
    msg.assign(data + 1, data + size);
  } else {
    if (size < 5) return 0;
    static const uint16_t types[] = {RTM_NEWLINK, RTM_SETLINK, RTM_DELLINK, RTM_GETLINK};
    nlmsghdr nlh{};
    nlh.nlmsg_type = types[data[1] % 4];
    nlh.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | (data[2] << 8));
    ifinfomsg ifm{};
    ifm.ifi_flags = data[3];
    ifm.ifi_change = data[4];
    msg.resize(sizeof(nlh) + sizeof(ifm));
    nlh.nlmsg_len = static_cast<uint32_t>(msg.size() + size - 5);
    std::memcpy(msg.data(), &nlh, sizeof(nlh));
    std::memcpy(msg.data() + sizeof(nlh), &ifm, sizeof(ifm));
    msg.insert(msg.end(), data + 5, data + size);
  }

  sim_reset();
  sim_lock_trace_clear();
  Check(sim_module_load("dummy") == 0, "dummy does not load");
  sim_rtnetlink(nullptr, msg.data(), msg.size());
  Check(sim_module_unload("dummy") == 0, "dummy does not unload");

  Check(sim_bug_count() == 0, "BUG reported");
  Check(sim_warn_count() == 0, "WARNING reported");
  Check(sim_lock_violations() == 0, "locking rule broken");
  Check(sim_netdev_live() == netdev, "device left behind");
  Check(sim_percpu_live() == percpu, "per-CPU counters left behind");
  Check(sim_slab_live() == slab, "memory leaked");
  return 0;
}
