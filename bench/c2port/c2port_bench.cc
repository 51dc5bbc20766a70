// Figures for the C2 port core against the simulated target:
//  - strobes per flash byte for one 128-byte block read and write, measured
//    on the simulated bus, against the protocol's own count for the same
//    block (every frame at its minimum length, each poll answered at once);
//  - simulated (virtual) time to read a whole 32 KiB flash through
//    "flash_data" in 128-byte reads, against the bus time the protocol
//    count implies.
#include <sim/sim.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "c2_target.h"

namespace {

// Frame lengths in strobes: START, INS (2), then the fields, STOP.
constexpr long kAddressFrame = 1 + 2 + 8 + 1;         // address write or read
constexpr long kDataFrame = 1 + 2 + 2 + 8 + 1 + 1;   // plus one WAIT strobe
constexpr long kNanosPerStrobe = 2000;                // 1 us low, 1 us high

// One command frame pair with its polls, as Block Read and Block Write
// start: address write, command, InBusy poll, OutReady poll, status read.
constexpr long kCommand = kAddressFrame + kDataFrame + kAddressFrame + kAddressFrame + kDataFrame;
// Offset high, offset low, length (each with an InBusy poll), then the status.
constexpr long kBlockParams = 3 * (kDataFrame + kAddressFrame) + kAddressFrame + kDataFrame;

long ProtocolBlockRead(long n) { return kCommand + kBlockParams + n * (kAddressFrame + kDataFrame); }
long ProtocolBlockWrite(long n) {
  return kCommand + kBlockParams + n * (kDataFrame + kAddressFrame) + kAddressFrame;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "c2port_bench: %s\n", what);
    std::exit(1);
  }
}

}  // namespace

int main() {
  Check(sim_module_load("core") == 0, "the core module does not load");
  c2_target* t = c2_target_create(64, 512);
  int id = c2_target_register(t, "bench");
  Check(id >= 0, "the port does not register");
  const std::string dir = "class/c2port/c2port" + std::to_string(id) + "/";
  const std::string flash = dir + "flash_data";
  Check(sim_sysfs_write((dir + "access").c_str(), "1", 1, 0) == 1, "access fails");
  Check(sim_sysfs_write((dir + "flash_access").c_str(), "1", 1, 0) == 1, "flash_access fails");

  std::vector<unsigned char> buf(32768);
  const struct c2_target_stats* s = c2_target_stats(t);

  c2_target_clear_stats(t);
  Check(sim_sysfs_read(flash.c_str(), buf.data(), 128, 0) == 128, "block read fails");
  long read_strobes = (long)s->strobes;

  c2_target_clear_stats(t);
  Check(sim_sysfs_write(flash.c_str(), buf.data(), 128, 128) == 128, "block write fails");
  long write_strobes = (long)s->strobes;

  std::printf("C2 port core, simulated target, 128-byte blocks\n");
  std::printf("%-12s %10s %10s %12s %12s %8s\n", "operation", "measured", "protocol",
              "per byte", "protocol/B", "ratio");
  std::printf("%-12s %10ld %10ld %12.2f %12.2f %8.3f\n", "block read", read_strobes,
              ProtocolBlockRead(128), read_strobes / 128.0, ProtocolBlockRead(128) / 128.0,
              (double)read_strobes / ProtocolBlockRead(128));
  std::printf("%-12s %10ld %10ld %12.2f %12.2f %8.3f\n", "block write", write_strobes,
              ProtocolBlockWrite(128), write_strobes / 128.0, ProtocolBlockWrite(128) / 128.0,
              (double)write_strobes / ProtocolBlockWrite(128));

  c2_target_clear_stats(t);
  unsigned long long start = sim_clock_ns();
  long long off = 0;
  for (;;) {
    ssize_t n = sim_sysfs_read(flash.c_str(), buf.data() + off, 4096, off);
    Check(n >= 0, "flash read fails");
    if (n == 0) break;
    off += n;
  }
  unsigned long long elapsed = sim_clock_ns() - start;
  long long anchor = (long long)(32768 / 128) * ProtocolBlockRead(128) * kNanosPerStrobe;
  std::printf("\nwhole flash read: %lld bytes in %lld reads, %llu strobes\n", off, off / 128,
              s->strobes);
  std::printf("simulated time: %.3f ms (protocol bus time %.3f ms, ratio %.3f)\n", elapsed / 1e6,
              anchor / 1e6, (double)elapsed / anchor);
  std::printf("throughput: %.1f bytes/s of simulated time\n", off / (elapsed / 1e9));
  Check(s->protocol_errors == 0 && s->timing_errors == 0, "the target saw a bad bus");

  c2_target_destroy(t);
  sim_module_unload("core");
  return 0;
}
