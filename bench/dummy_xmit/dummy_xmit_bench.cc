// Transmit throughput of the dummy device in the kernel stand-in: packets
// per second with 4 CPUs sending at once against 1 CPU (the anchor),
// measured in the same run. Per-CPU counters should make it scale.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <uapi/linux/if.h>
#include <uapi/linux/rtnetlink.h>

#include <sim/net.h>
#include <sim/sim.h>

#include "dummy_fixture.h"

namespace {

// Brings dummy0 up through an RTM_SETLINK request.
int BringUp() {
  struct {
    nlmsghdr nlh;
    ifinfomsg ifm;
    nlattr name_hdr;
    char name[8];
  } req{};
  req.nlh.nlmsg_len = sizeof(req);
  req.nlh.nlmsg_type = RTM_SETLINK;
  req.nlh.nlmsg_flags = NLM_F_REQUEST;
  req.ifm.ifi_flags = IFF_UP;
  req.ifm.ifi_change = IFF_UP;
  req.name_hdr.nla_len = NLA_HDRLEN + 7;
  req.name_hdr.nla_type = IFLA_IFNAME;
  std::snprintf(req.name, sizeof(req.name), "dummy0");
  return sim_rtnetlink(nullptr, &req, sizeof(req));
}

// Packets per second with `threads` CPUs each sending `per_thread` packets.
double Rate(struct net_device* dev, unsigned threads, uint64_t per_thread) {
  std::vector<std::thread> pool;
  std::vector<uint64_t> bad(threads, 0);
  auto start = std::chrono::steady_clock::now();
  for (unsigned cpu = 0; cpu < threads; cpu++)
    pool.emplace_back([&, cpu] { bad[cpu] = fx_xmit_burst(dev, cpu, per_thread, 64, 0); });
  for (auto& t : pool) t.join();
  std::chrono::duration<double> secs = std::chrono::steady_clock::now() - start;
  for (uint64_t b : bad) {
    if (b) {
      std::fprintf(stderr, "dummy_xmit: %llu packets were not accepted\n",
                   static_cast<unsigned long long>(b));
      std::exit(1);
    }
  }
  return static_cast<double>(threads * per_thread) / secs.count();
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t per_thread = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 10;

  if (sim_module_load("dummy") != 0 || BringUp() != 0) {
    std::fprintf(stderr, "dummy_xmit: cannot set up dummy0\n");
    return 1;
  }
  struct net_device* dev = fx_dev_get(fx_init_net(), "dummy0");

  // Best of several rounds for each, interleaved so both see the same machine.
  double one = 0, four = 0;
  Rate(dev, 1, per_thread / 10);  // warm-up
  for (int r = 0; r < rounds; r++) {
    one = std::max(one, Rate(dev, 1, per_thread));
    four = std::max(four, Rate(dev, 4, per_thread));
  }

  uint64_t packets = 0, bytes = 0, rx = 0;
  fx_dev_get_stats(dev, &packets, &bytes, &rx);
  uint64_t expected = per_thread / 10 + static_cast<uint64_t>(rounds) * 5 * per_thread;
  if (packets != expected || bytes != expected * 64) {
    std::fprintf(stderr, "dummy_xmit: counters wrong: %llu packets, expected %llu\n",
                 static_cast<unsigned long long>(packets),
                 static_cast<unsigned long long>(expected));
    return 1;
  }
  sim_module_unload("dummy");

  double ratio = four / one;
  std::printf("dummy_xmit: 1 CPU %.1f Mpkt/s (anchor), 4 CPUs %.1f Mpkt/s\n", one / 1e6,
              four / 1e6);
  std::printf("dummy_xmit: ratio 4 CPUs / 1 CPU = %.2fx (target >= 3.2x)\n", ratio);
  return ratio >= 3.2 ? 0 : 2;
}
