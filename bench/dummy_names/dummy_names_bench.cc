// Loading and unloading the dummy module with numdummies devices in the
// kernel stand-in, for each doubling of the count up to the name pattern's
// 32768 units. Adding and removing a device should cost the same however
// many there are, so each doubling should double the time: the figure is
// the time at N against the time at N/2, the smaller count the anchor,
// both measured in this run (best of at least ROUNDS runs and a second's
// worth).

#include <sim/net.h>
#include <sim/sim.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Times {
  double load, unload;
};

Times Run(int n) {
  std::string count = std::to_string(n);
  if (sim_module_param_set("dummy", "numdummies", count.c_str()) != 0) {
    std::fprintf(stderr, "dummy_names_bench: cannot set numdummies=%d\n", n);
    std::exit(1);
  }
  double t0 = Now();
  if (sim_module_load("dummy") != 0) {
    std::fprintf(stderr, "dummy_names_bench: loading dummy with %d devices failed\n", n);
    std::exit(1);
  }
  double t1 = Now();
  if (sim_module_unload("dummy") != 0) {
    std::fprintf(stderr, "dummy_names_bench: unloading dummy failed\n");
    std::exit(1);
  }
  double t2 = Now();
  sim_reset();
  sim_lock_trace_clear();  // else the lock trace grows by every run's devices
  return {t1 - t0, t2 - t1};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (rounds < 1) rounds = 1;
  sim_reset();
  Run(1024);  // warm-up
  double worst_load = 0, worst_unload = 0;
  Times prev{};
  for (int n = 1024; n <= 32768; n *= 2) {
    // At least ROUNDS runs, and as many more as make up a second, so
    // that the small counts (a fraction of a millisecond) get past the
    // noise of a shared machine too.
    Times best{1e9, 1e9};
    double spent = 0;
    for (int r = 0; r < rounds || (spent < 1.0 && r < 1000); r++) {
      Times t = Run(n);
      best.load = std::min(best.load, t.load);
      best.unload = std::min(best.unload, t.unload);
      spent += t.load + t.unload;
    }
    if (n == 1024) {
      std::printf("%6d devices: load %8.2f ms, unload %8.2f ms\n", n, best.load * 1e3,
                  best.unload * 1e3);
    } else {
      double rl = best.load / prev.load, ru = best.unload / prev.unload;
      worst_load = std::max(worst_load, rl);
      worst_unload = std::max(worst_unload, ru);
      std::printf("%6d devices: load %8.2f ms (x%.2f), unload %8.2f ms (x%.2f)\n", n,
                  best.load * 1e3, rl, best.unload * 1e3, ru);
    }
    prev = best;
  }
  std::printf("worst per doubling: load x%.2f, unload x%.2f (target <= 2.2)\n", worst_load,
              worst_unload);
  return 0;
}
