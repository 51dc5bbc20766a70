// Transmit throughput of the dummy device in the kernel stand-in, 4 CPUs
// sending at once against 1 CPU (the anchor), measured in the same run.
// Per-CPU counters should make it scale.
//
// The figure held against the target is taken from each thread's own CPU
// time: packets per CPU-second with 4 threads against 1, times 4. Stalls
// on a contended cache line are CPU time and lower it; time the threads
// spend waiting while other processes run is not, so a busy shared machine
// does not. The wall-clock rates are printed as well.

#include <sim/net.h>
#include <sim/sim.h>
#include <time.h>
#include <uapi/linux/if.h>
#include <uapi/linux/rtnetlink.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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

double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Rates {
  double wall;  // packets per second
  double cpu;   // packets per CPU-second, summed over the threads
};

// `threads` CPUs each sending `per_thread` packets.
Rates Rate(struct net_device* dev, unsigned threads, uint64_t per_thread) {
  std::vector<std::thread> pool;
  std::vector<uint64_t> bad(threads, 0);
  std::vector<double> cpu_secs(threads, 0);
  auto start = std::chrono::steady_clock::now();
  for (unsigned cpu = 0; cpu < threads; cpu++)
    pool.emplace_back([&, cpu] {
      double t0 = ThreadCpuSeconds();
      bad[cpu] = fx_xmit_burst(dev, cpu, per_thread, 64, 0);
      cpu_secs[cpu] = ThreadCpuSeconds() - t0;
    });
  for (auto& t : pool) t.join();
  std::chrono::duration<double> secs = std::chrono::steady_clock::now() - start;
  double cpu_total = 0;
  for (double c : cpu_secs) cpu_total += c;
  for (uint64_t b : bad) {
    if (b) {
      std::fprintf(stderr, "dummy_xmit: %llu packets were not accepted\n",
                   static_cast<unsigned long long>(b));
      std::exit(1);
    }
  }
  double packets = static_cast<double>(threads * per_thread);
  return {packets / secs.count(), packets / cpu_total};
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
  Rates one{0, 0}, four{0, 0};
  Rate(dev, 1, per_thread / 10);  // warm-up
  for (int r = 0; r < rounds; r++) {
    Rates a = Rate(dev, 1, per_thread), b = Rate(dev, 4, per_thread);
    one = {std::max(one.wall, a.wall), std::max(one.cpu, a.cpu)};
    four = {std::max(four.wall, b.wall), std::max(four.cpu, b.cpu)};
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

  double wall_ratio = four.wall / one.wall;
  double cpu_ratio = 4 * four.cpu / one.cpu;
  std::printf("dummy_xmit: wall clock: 1 CPU %.1f Mpkt/s (anchor), 4 CPUs %.1f Mpkt/s, %.2fx\n",
              one.wall / 1e6, four.wall / 1e6, wall_ratio);
  std::printf(
      "dummy_xmit: CPU time: 1 thread %.1f Mpkt/CPU-s (anchor), 4 threads %.1f "
      "Mpkt/CPU-s each\n",
      one.cpu / 1e6, four.cpu / 1e6);
  std::printf("dummy_xmit: ratio 4 CPUs / 1 CPU = %.2fx by CPU time (target >= 3.2x)\n", cpu_ratio);
  return cpu_ratio >= 3.2 ? 0 : 2;
}
