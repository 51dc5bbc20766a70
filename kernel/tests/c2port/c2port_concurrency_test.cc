// The C2 port core under several threads: one port shared through sysfs,
// ports in parallel, registration racing with use.
#include <sim/sim.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "c2port_fixture.h"

namespace c2port_test {
namespace {

using C2PortConcurrency = C2PortTest;

// Several threads on one port: ids, flag reads, block reads and writes of
// their own flash areas. Interleaved frames would break the target's
// decoding, so a clean bus means every operation ran alone on the wire.
// A board driver whose access() takes its own lock and whose remove path
// unregisters the port under that lock: removing the port's files waits
// for a writer of "access", who waits for the board's lock. The inversion
// is reported at the first unregister, with no writer in the way.
TEST_F(C2PortConcurrency, UnregisterUnderTheBoardLockAccessTakesIsReported) {
  c2_target* t = NewTarget();
  c2_target_knobs(t)->board_lock = 1;
  int id = c2_target_register(t, "board");
  ASSERT_GE(id, 0);
  std::string mutex = c2_target_mutex_name(t);
  ASSERT_EQ(WriteText(PortFile(id, "access"), "1"), 1);
  ASSERT_EQ(sim_bug_count(), 0u);
  c2_target_unregister_under_board_lock(t);
  EXPECT_EQ(sim_bug_count(), 1u);
  std::vector<std::string> errs = LogTexts(kErr);
  bool cycle = false, chain = false;
  for (std::string& e : errs) {
    while (!e.empty() && e.back() == '\n') e.pop_back();
    cycle |= e == "BUG: possible circular locking dependency detected: kn->active#access "
                  "taken while holding board_lock, against an order that takes "
                  "kn->active#access first";
    chain |= e == "the existing dependency chain and this lock make a cycle: "
                  "kn->active#access -> " + mutex + " -> board_lock -> kn->active#access";
  }
  EXPECT_TRUE(cycle);
  EXPECT_TRUE(chain) << mutex;
  sim_reset();
}

TEST_F(C2PortConcurrency, OnePortManyThreadsNeverInterleave) {
  c2_target* t;
  int id = NewPort(&t, "shared", 64, 512);
  PowerUp(id);
  const std::string flash = PortFile(id, "flash_data");
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};

  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; n++) {
    threads.emplace_back([&, n] {
      unsigned char out[128], in[128];
      for (int r = 0; r < kRounds; r++) {
        long long off = (long long)(n * kRounds + r) * 128;
        std::memset(out, (n << 6) ^ r, sizeof(out));
        if (sim_sysfs_write(flash.c_str(), out, 128, off) != 128) failures++;
        if (sim_sysfs_read(flash.c_str(), in, 128, off) != 128) failures++;
        if (std::memcmp(in, out, 128) != 0) failures++;
        if (ReadText(PortFile(id, "dev_id")) != "10\n") failures++;
        if (ReadText(PortFile(id, "access")) != "1\n") failures++;
        if (ReadText(PortFile(id, "flash_size")) != "32768\n") failures++;
      }
    });
  }
  for (auto& th : threads) th.join();

  EXPECT_EQ(failures.load(), 0);
  const struct c2_target_stats* s = c2_target_stats(t);
  EXPECT_EQ(s->protocol_errors, 0u) << c2_target_last_error(t);
  EXPECT_EQ(s->timing_errors, 0u) << c2_target_last_error(t);
  EXPECT_EQ(s->flash_bytes_written, (unsigned long long)kThreads * kRounds * 128);
}

// The check above means something: the target does notice a frame that two
// threads share.
TEST_F(C2PortConcurrency, TargetNoticesAnInterleavedFrame) {
  c2_target* t;
  int id = NewPort(&t);
  ASSERT_EQ(WriteText(PortFile(id, "access"), "1"), 1);
  EXPECT_GE(c2_target_interleave_probe(t), 1u);
  EXPECT_STREQ(c2_target_last_error(t),
               "line operation from another thread in the middle of a frame");
}

// Two ports, one thread each: both finish, their buses stay clean, and the
// virtual time of each thread is its own port's work, not the sum.
TEST_F(C2PortConcurrency, TwoPortsRunInParallel) {
  c2_target *a, *b;
  int ida = NewPort(&a, "a", 64, 512);
  int idb = NewPort(&b, "b", 64, 512);
  PowerUp(ida);
  PowerUp(idb);

  auto work = [](int id, unsigned long long* elapsed) {
    const std::string flash = PortFile(id, "flash_data");
    unsigned char buf[128];
    // The first read takes the port's mutex and with it the port's
    // timeline; measure from there.
    ASSERT_EQ(sim_sysfs_read(flash.c_str(), buf, 128, 0), 128);
    unsigned long long start = sim_clock_ns();
    for (long long off = 128; off < 32768; off += 128)
      ASSERT_EQ(sim_sysfs_read(flash.c_str(), buf, 128, off), 128);
    *elapsed = sim_clock_ns() - start;
  };
  unsigned long long alone = 0, ta = 0, tb = 0;
  std::thread solo(work, ida, &alone);
  solo.join();
  std::thread tha(work, ida, &ta), thb(work, idb, &tb);
  tha.join();
  thb.join();

  EXPECT_EQ(ta, alone);
  EXPECT_EQ(tb, alone);
  for (c2_target* t : {a, b}) {
    EXPECT_EQ(c2_target_stats(t)->protocol_errors, 0u) << c2_target_last_error(t);
    EXPECT_EQ(c2_target_stats(t)->timing_errors, 0u) << c2_target_last_error(t);
  }
}

// Registrations with different layouts racing each other: every port's
// file still takes its own flash size.
TEST_F(C2PortConcurrency, ParallelRegistrationsKeepTheirSizes) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<c2_target*> mine(kThreads);
  for (int n = 0; n < kThreads; n++) mine[n] = NewTarget(64, (unsigned short)(16 * (n + 1)));
  std::atomic<int> failures{0};

  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; n++) {
    threads.emplace_back([&, n] {
      for (int r = 0; r < kRounds; r++) {
        int id = c2_target_register(mine[n], "racer");
        if (id < 0) {
          failures++;
          continue;
        }
        long long size = sim_sysfs_size(PortFile(id, "flash_data").c_str());
        if (size != 64LL * 16 * (n + 1)) failures++;
        c2_target_unregister(mine[n]);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  char* left = sim_sysfs_list("class/c2port");
  EXPECT_STREQ(left, "");
  free(left);
}

// Readers hammer a port while it is unregistered: each read either gets
// the name or finds the file gone, and removal waits for running readers.
TEST_F(C2PortConcurrency, UnregisterWhileReading) {
  for (int round = 0; round < 20; round++) {
    c2_target* t = NewTarget();
    ASSERT_EQ(c2_target_register(t, "going"), 0);
    ASSERT_EQ(WriteText(PortFile(0, "access"), "1"), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int n = 0; n < 3; n++) {
      readers.emplace_back([&] {
        while (!stop) {
          std::string name = ReadText(PortFile(0, "name"));
          std::string dev = ReadText(PortFile(0, "dev_id"));
          if (name != "going\n" && name != "E2") bad++;
          if (dev != "10\n" && dev != "E2") bad++;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    c2_target_unregister(t);
    stop = true;
    for (auto& th : readers) th.join();
    EXPECT_EQ(bad.load(), 0);
    c2_target_destroy(t);
    Forget(t);
  }
}

// A handler that has passed its flag test and waits for the port's mutex
// while the port is switched off (or flash programming ends) gives up with
// EBUSY once it holds the mutex: the board has let go of the lines, so not
// one line operation may follow, and nothing is logged.
struct SwitchOffCase {
  const char* label;
  const char* file;      // the handler's file
  bool write;            // a store (else a read)
  const char* off_file;  // written while the handler waits
  const char* off_text;
};

void PrintTo(const SwitchOffCase& c, std::ostream* os) { *os << c.label; }

// Holds the handler thread at its mutex_lock() of the port until released.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  std::thread::id handler;
  bool armed = true, waiting = false, go = false;

  static void Hook(void* ctx, const char* name) {
    Gate* g = static_cast<Gate*>(ctx);
    if (std::strcmp(name, "&c2dev->mutex") != 0) return;
    std::unique_lock<std::mutex> lock(g->m);
    if (!g->armed || std::this_thread::get_id() != g->handler) return;
    g->armed = false;
    g->waiting = true;
    g->cv.notify_all();
    g->cv.wait(lock, [g] { return g->go; });
  }
};

class C2PortSwitchedOffWhileWaiting : public C2PortTest,
                                      public ::testing::WithParamInterface<SwitchOffCase> {};

TEST_P(C2PortSwitchedOffWhileWaiting, GivesUpWithoutTouchingTheLines) {
  const SwitchOffCase& c = GetParam();
  c2_target* t;
  int id = NewPort(&t);
  PowerUp(id);
  const std::string path = PortFile(id, c.file);

  Gate gate;
  sim_mutex_lock_hook(Gate::Hook, &gate);
  ssize_t result = 0;
  std::thread handler([&] {
    {
      std::lock_guard<std::mutex> lock(gate.m);
      gate.handler = std::this_thread::get_id();
    }
    unsigned char buf[128] = {0};
    result =
        c.write ? sim_sysfs_write(path.c_str(), buf, std::strcmp(c.file, "flash_data") ? 1 : 128, 0)
                : sim_sysfs_read(path.c_str(), buf, sizeof(buf), 0);
  });
  bool held;
  {
    std::unique_lock<std::mutex> lock(gate.m);
    held = gate.cv.wait_for(lock, std::chrono::seconds(30), [&] { return gate.waiting; });
  }
  EXPECT_TRUE(held) << "the handler never reached the port's mutex";
  EXPECT_EQ(WriteText(PortFile(id, c.off_file), c.off_text), (ssize_t)std::strlen(c.off_text));
  c2_target_clear_stats(t);
  sim_log_clear();
  {
    std::lock_guard<std::mutex> lock(gate.m);
    gate.go = true;
    gate.armed = false;
  }
  gate.cv.notify_all();
  handler.join();
  sim_mutex_lock_hook(nullptr, nullptr);

  EXPECT_EQ(result, -EBUSY);
  const struct c2_target_stats* s = c2_target_stats(t);
  EXPECT_EQ(s->line_ops_off, 0u) << "lines driven while the board's access was 0";
  EXPECT_EQ(s->line_ops, 0u) << "lines driven after the flag went off";
  EXPECT_EQ(s->protocol_errors, 0u) << c2_target_last_error(t);
  EXPECT_EQ(sim_log_count(), 0u);
  EXPECT_FALSE(c2_target_port_locked(t)) << "the mutex was kept";

  // The port works once it is on again.
  ASSERT_EQ(WriteText(PortFile(id, "access"), "1"), 1);
  EXPECT_EQ(ReadText(PortFile(id, "dev_id")), "10\n");
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, C2PortSwitchedOffWhileWaiting,
    ::testing::Values(SwitchOffCase{"dev_id_access_off", "dev_id", false, "access", "0"},
                      SwitchOffCase{"rev_id_access_off", "rev_id", false, "access", "0"},
                      SwitchOffCase{"reset_access_off", "reset", true, "access", "0"},
                      SwitchOffCase{"read_access_off", "flash_data", false, "access", "0"},
                      SwitchOffCase{"read_flash_off", "flash_data", false, "flash_access", "0"},
                      SwitchOffCase{"write_access_off", "flash_data", true, "access", "0"},
                      SwitchOffCase{"write_after_reset", "flash_data", true, "reset", "1"},
                      SwitchOffCase{"erase_access_off", "flash_erase", true, "access", "0"},
                      SwitchOffCase{"erase_flash_off", "flash_erase", true, "flash_access", "0"}),
    [](const ::testing::TestParamInfo<SwitchOffCase>& info) { return info.param.label; });

}  // namespace
}  // namespace c2port_test
