// The C2 port core: flash read, write and erase through "flash_data" and
// "flash_erase", and the target's failures.
#include <sim/sim.h>

#include <cstring>
#include <string>
#include <vector>

#include "c2port_fixture.h"

namespace c2port_test {
namespace {

// Fixture for tests on one powered port with 64 x 512 = 32768 bytes of flash. The base class owns
// the target and destroys it in TearDown, so a test must not destroy t_ itself.
class C2PortFlash : public C2PortTest {
 protected:
  void SetUp() override {
    C2PortTest::SetUp();
    id_ = NewPort(&t_, "board", 64, 512);
    PowerUp(id_);
    // PowerUp drives the bus too, so the counters, the FPDAT log and the kernel log are cleared
    // after it. Tests that expect zero strobes or an exact byte list count from here.
    c2_target_clear_stats(t_);
    c2_target_clear_fpdat_log(t_);
    sim_log_clear();
  }

  // One call moves at most 128 bytes, so the result may be less than count; callers that want more
  // must loop.
  ssize_t Read(void* buf, size_t count, long long off) {
    return sim_sysfs_read(PortFile(id_, "flash_data").c_str(), buf, count, off);
  }
  ssize_t Write(const void* buf, size_t count, long long off) {
    return sim_sysfs_write(PortFile(id_, "flash_data").c_str(), buf, count, off);
  }
  // Returns a copy, so the result stays valid after the target's log is cleared.
  std::vector<unsigned char> FpdatLog() {
    size_t n;
    const unsigned char* p = c2_target_fpdat_log(t_, &n);
    return std::vector<unsigned char>(p, p + n);
  }
  // The knobs as a new target has them.
  void ResetKnobs() {
    // The 1 x 1 target is never registered; it exists only to supply default knob values.
    // Counters, flash contents and the port's flags stay as they are, so a caller recovering from
    // a fault must also reset the port.
    c2_target* fresh = c2_target_create(1, 1);
    *c2_target_knobs(t_) = *c2_target_knobs(fresh);
    c2_target_destroy(fresh);
  }
  void ExpectCleanBus() {
    EXPECT_EQ(c2_target_stats(t_)->protocol_errors, 0u) << c2_target_last_error(t_);
    EXPECT_EQ(c2_target_stats(t_)->timing_errors, 0u) << c2_target_last_error(t_);
  }

  c2_target* t_ = nullptr;
  int id_ = -1;
  // Must match the layout passed to NewPort in SetUp.
  static constexpr long long kSize = 32768;
};

// Each result is the smallest of the count, 128 and the bytes left before the end: 300 at offset 0
// gives 128, 10 at kSize - 4 gives 4, and an offset at or past the end gives 0.
TEST_F(C2PortFlash, ReadLengthsAroundTheEnd) {
  struct Case {
    long long off;
    size_t count;
    ssize_t result;
  } cases[] = {
      {0, 300, 128}, {kSize - 4, 10, 4},      {kSize, 10, 0}, {kSize + 100, 10, 0},
      {100, 1, 1},   {kSize - 128, 128, 128}, {0, 0, 0},      {kSize - 1, 4096, 1},
  };
  unsigned char* flash = c2_target_flash(t_);
  // Multiplying by 7 gives neighbouring bytes different values, so a read shifted by a few bytes
  // does not match.
  for (long long i = 0; i < kSize; i++) flash[i] = (unsigned char)(i * 7 + 3);
  for (const Case& c : cases) {
    // The extra byte keeps a sentinel behind the largest possible result, and keeps the buffer
    // non-empty when count is 0.
    std::vector<unsigned char> buf(c.count + 1, 0xee);
    EXPECT_EQ(Read(buf.data(), c.count, c.off), c.result)
        << "off " << c.off << " count " << c.count;
    for (ssize_t i = 0; i < c.result; i++)
      ASSERT_EQ(buf[i], flash[c.off + i]) << "off " << c.off << " byte " << i;
    EXPECT_EQ(buf[c.result > 0 ? c.result : 0], 0xee) << "nothing past the result";
  }
  EXPECT_EQ(LogTexts(kErr).size(), 0u);
  ExpectCleanBus();
}

// Calls the handler without the file layer, whose own size checks could otherwise answer first.
// Both requests must return before any clock strobe.
TEST_F(C2PortFlash, HandlerItselfAnswersEndOfFileAndZeroBytes) {
  char buf[8];
  const std::string path = PortFile(id_, "flash_data");
  EXPECT_EQ(sim_sysfs_bin_call_read(path.c_str(), buf, 8, kSize), 0);
  EXPECT_EQ(sim_sysfs_bin_call_read(path.c_str(), buf, 0, 0), 0);
  EXPECT_EQ(c2_target_stats(t_)->strobes, 0u);
}

TEST_F(C2PortFlash, WriteAtTheEnd) {
  const std::string path = PortFile(id_, "flash_data");
  char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The file layer refuses a write at or past the file's size itself.
  EXPECT_EQ(Write(buf, 8, kSize), -EFBIG);
  EXPECT_EQ(LogTexts(kErr).size(), 0u);
  // The handler, asked directly, fails with EINVAL and says so.
  EXPECT_EQ(sim_sysfs_bin_call_write(path.c_str(), buf, 8, kSize), -EINVAL);
  EXPECT_EQ(LogTexts(kErr), std::vector<std::string>{"cannot write board flash\n"});
  // Has to be checked before the next write, which does reach the bus. Neither refusal above may
  // have clocked the target.
  EXPECT_EQ(c2_target_stats(t_)->strobes, 0u);
  // Four bytes before the end, four are written.
  EXPECT_EQ(Write(buf, 8, kSize - 4), 4);
  EXPECT_EQ(std::memcmp(c2_target_flash(t_) + kSize - 4, buf, 4), 0);
}

TEST_F(C2PortFlash, ZeroByteWriteProgramsNothing) {
  // A Block Write of length 0 would be taken as one of 256 bytes: nothing goes on the wire.
  const std::string path = PortFile(id_, "flash_data");
  unsigned char* flash = c2_target_flash(t_);
  std::memset(flash, 0x11, kSize);
  const char buf[1] = {0x5a};
  for (long long off : {0LL, 100LL, kSize - 1}) {
    EXPECT_EQ(Write(buf, 0, off), 0) << "off " << off;
    EXPECT_EQ(sim_sysfs_bin_call_write(path.c_str(), buf, 0, off), 0) << "off " << off;
  }
  EXPECT_EQ(LogTexts(-1), std::vector<std::string>{});
  EXPECT_EQ(c2_target_stats(t_)->strobes, 0u);
  EXPECT_EQ(FpdatLog(), std::vector<unsigned char>{});
  for (long long i = 0; i < kSize; i++) ASSERT_EQ(flash[i], 0x11) << i;
}

// A write of nothing inside the file reaches no handler and writes nothing.
TEST_F(C2PortFlash, EmptyWriteIsZeroBytes) {
  char buf[1] = {0};
  EXPECT_EQ(Write(buf, 0, 0), 0);
  EXPECT_EQ(Write(buf, 0, kSize - 1), 0);
  EXPECT_EQ(LogTexts(kErr).size(), 0u);
  EXPECT_EQ(c2_target_stats(t_)->strobes, 0u);
}

TEST_F(C2PortFlash, OffsetsGoHighByteFirst) {
  unsigned char buf[300];
  ASSERT_EQ(Read(buf, 128, 0x1234), 128);
  // A block read sends its command 0x06, the offset's high byte, its low byte and the length: 128
  // is 0x80. The next read, 5 bytes at 0x7ffb, ends exactly at 0x8000, the flash size.
  EXPECT_EQ(FpdatLog(), (std::vector<unsigned char>{0x06, 0x12, 0x34, 0x80}));
  c2_target_clear_fpdat_log(t_);
  ASSERT_EQ(Read(buf, 5, 0x7ffb), 5);
  EXPECT_EQ(FpdatLog(), (std::vector<unsigned char>{0x06, 0x7f, 0xfb, 0x05}));

  c2_target_clear_fpdat_log(t_);
  std::memset(buf, 0x5a, 3);
  ASSERT_EQ(Write(buf, 3, 0x0102), 3);
  // A write sends 0x07 with the same offset and length layout, then the data bytes through the
  // same register.
  EXPECT_EQ(FpdatLog(), (std::vector<unsigned char>{0x07, 0x01, 0x02, 0x03, 0x5a, 0x5a, 0x5a}));
  ExpectCleanBus();
}

TEST_F(C2PortFlash, EraseSequence) {
  // Zeros first, so that the 0xff bytes checked below can only come from the erase.
  std::memset(c2_target_flash(t_), 0x00, kSize);
  EXPECT_EQ(WriteText(PortFile(id_, "flash_erase"), "yes\n"), 4);
  EXPECT_EQ(FpdatLog(), (std::vector<unsigned char>{0x03, 0xde, 0xad, 0xa5}));
  EXPECT_EQ(c2_target_stats(t_)->erases, 1u);
  for (long long i = 0; i < kSize; i++) ASSERT_EQ(c2_target_flash(t_)[i], 0xff) << i;
  ExpectCleanBus();
}

// Only flash programming is off; the port itself still has access. All three operations must
// refuse before touching the bus and without logging.
TEST_F(C2PortFlash, FlashNeedsProgrammingEnabled) {
  ASSERT_EQ(WriteText(PortFile(id_, "flash_access"), "0"), 1);
  char buf[16] = {};
  EXPECT_EQ(Read(buf, 16, 0), -EBUSY);
  EXPECT_EQ(Write(buf, 16, 0), -EBUSY);
  EXPECT_EQ(WriteText(PortFile(id_, "flash_erase"), "1"), -EBUSY);
  EXPECT_EQ(LogTexts(kErr).size(), 0u);
  // Counted since SetUp, so this also shows that writing 0 to flash_access clocks nothing.
  EXPECT_EQ(c2_target_stats(t_)->strobes, 0u);
}

// User space programs the whole flash the only way it can: 128-byte writes
// at increasing offsets, then reads it back the same way.
TEST_F(C2PortFlash, ProgramAndVerifyEveryBlock) {
  std::vector<unsigned char> image(kSize);
  // Mixing in the high part of the index makes blocks 256 bytes apart differ: byte 0 is 0, while
  // byte 256 is 0 ^ 1 = 1. A block stored at the wrong offset therefore shows up.
  for (long long i = 0; i < kSize; i++) image[i] = (unsigned char)((i * 31) ^ (i >> 8));
  ASSERT_EQ(WriteText(PortFile(id_, "flash_erase"), "1"), 1);

  long long off = 0;
  while (off < kSize) {
    ssize_t n = Write(image.data() + off, kSize - off, off);
    // Asks for all that remains but expects 128 each time, 256 writes in total. The assertion also
    // ends the loop on an error or a result of 0, which would never advance off.
    ASSERT_EQ(n, 128) << "at " << off;
    off += n;
  }
  EXPECT_EQ(std::memcmp(c2_target_flash(t_), image.data(), kSize), 0);

  std::vector<unsigned char> back(kSize + 1, 0);
  off = 0;
  for (;;) {
    ssize_t n = Read(back.data() + off, 4096, off);
    ASSERT_GE(n, 0);
    // End of file is the only normal way out, reached by one further read at kSize.
    if (n == 0) break;
    ASSERT_EQ(n, 128);
    off += n;
  }
  EXPECT_EQ(off, kSize);
  EXPECT_EQ(std::memcmp(back.data(), image.data(), kSize), 0);
  // Exact totals show that no block was transferred twice.
  EXPECT_EQ(c2_target_stats(t_)->flash_bytes_written, (unsigned long long)kSize);
  EXPECT_EQ(c2_target_stats(t_)->flash_bytes_read, (unsigned long long)kSize);
  ExpectCleanBus();
}

// One row per target fault: what each operation then returns.
struct FaultCase {
  // Errors are stored as positive errno values and negated when compared; 0 means that the
  // operation succeeds.
  const char* name;
  void (*apply)(struct c2_target_knobs*);
  int dev_id_err;  // 0: reads "10"
  int read_err;
  int write_err;
  int erase_err;
};

// Timeouts give EIO and a refused status gives EBUSY. The slow rows sit at the limits: with 19
// busy reads the 20th and last poll succeeds, with 20 none does. dev_id does not use the flash
// interface, so only WAIT faults and an absent target affect it. Erase passes when the second
// status is refused, since it depends on the command's status alone.
const FaultCase kFaults[] = {
    {"never answers WAIT", [](struct c2_target_knobs* k) { k->never_answer_wait = 1; }, EIO, EIO,
     EIO, EIO},
    {"InBusy stuck", [](struct c2_target_knobs* k) { k->in_busy_stuck = 1; }, 0, EIO, EIO, EIO},
    {"OutReady never set", [](struct c2_target_knobs* k) { k->out_ready_never = 1; }, 0, EIO, EIO,
     EIO},
    {"refuses the command",
     [](struct c2_target_knobs* k) { k->refuse_status = 0x02, k->refuse_at = 1; }, 0, EBUSY, EBUSY,
     EBUSY},
    {"refuses the block",
     [](struct c2_target_knobs* k) { k->refuse_status = 0x0c, k->refuse_at = 2; }, 0, EBUSY, EBUSY,
     0},
    {"absent, C2D low", [](struct c2_target_knobs* k) { k->absent = 1, k->absent_level = 0; }, EIO,
     EIO, EIO, EIO},
    {"slow WAIT, 19 low strobes", [](struct c2_target_knobs* k) { k->wait_low_strobes = 19; }, 0, 0,
     0, 0},
    {"InBusy for 19 reads", [](struct c2_target_knobs* k) { k->in_busy_reads = 19; }, 0, 0, 0, 0},
    {"InBusy for 20 reads", [](struct c2_target_knobs* k) { k->in_busy_reads = 20; }, 0, EIO, EIO,
     EIO},
    {"OutReady after 9999 reads", [](struct c2_target_knobs* k) { k->out_ready_reads = 9999; }, 0,
     0, 0, 0},
};

TEST_F(C2PortFlash, TargetFaults) {
  const std::string flash = PortFile(id_, "flash_data");
  for (const FaultCase& f : kFaults) {
    SCOPED_TRACE(f.name);
    // Each row starts from default knobs, so faults do not add up.
    ResetKnobs();
    f.apply(c2_target_knobs(t_));
    sim_log_clear();
    char buf[16] = {0};

    // Collects the expected messages in call order. Comparing the whole list also proves that a
    // successful operation logs no error.
    std::vector<std::string> logs;
    EXPECT_EQ(ReadText(PortFile(id_, "dev_id")),
              f.dev_id_err ? "E" + std::to_string(f.dev_id_err) : "10\n");
    if (f.dev_id_err) logs.push_back("cannot read from board\n");
    EXPECT_EQ(Read(buf, 16, 0), f.read_err ? -f.read_err : 16);
    if (f.read_err) logs.push_back("cannot read board flash\n");
    EXPECT_EQ(Write(buf, 16, 64), f.write_err ? -f.write_err : 16);
    if (f.write_err) logs.push_back("cannot write board flash\n");
    EXPECT_EQ(WriteText(PortFile(id_, "flash_erase"), "1"), f.erase_err ? -f.erase_err : 1);
    if (f.erase_err) logs.push_back("cannot erase board flash\n");
    EXPECT_EQ(LogTexts(kErr), logs);

    // Whatever failed, the port stays registered with its flags.
    EXPECT_EQ(ReadText(PortFile(id_, "access")), "1\n");
    EXPECT_EQ(ReadText(PortFile(id_, "flash_access")), "1\n");
    // Recover the target for the next row.
    ResetKnobs();
    // The reset ends flash programming, so flash_access has to be enabled again afterwards. The
    // knobs must be back to normal first, because enabling uses the bus and would fail on a faulty
    // target.
    ASSERT_EQ(WriteText(PortFile(id_, "reset"), "1"), 1);
    ASSERT_EQ(WriteText(PortFile(id_, "flash_access"), "1"), 1);
  }
}

TEST_F(C2PortFlash, WaitGivesUpAfterExactlyTwentyStrobes) {
  c2_target_knobs(t_)->never_answer_wait = 1;
  EXPECT_EQ(ReadText(PortFile(id_, "dev_id")), "E" + std::to_string(EIO));
  const struct c2_target_stats* s = c2_target_stats(t_);
  EXPECT_EQ(s->last_wait_strobes, 20u);
  // Address write (12) + data read up to the end of its WAIT (5 + 20); no STOP.
  EXPECT_EQ(s->strobes, 12u + 5u + 20u);
  EXPECT_EQ(s->frames, 1u) << "only the address write ended with a STOP";

  // The next frame's START ends the abandoned one: the target counts it.
  c2_target_clear_stats(t_);
  EXPECT_EQ(ReadText(PortFile(id_, "dev_id")), "E" + std::to_string(EIO));
  // One, not two: the frame this second read gave up is itself still open and is counted only at a
  // later START.
  EXPECT_EQ(c2_target_stats(t_)->aborted_frames, 1u);
  EXPECT_EQ(c2_target_stats(t_)->last_wait_strobes, 20u);

  // A data write that is never answered fails the same way.
  c2_target_clear_stats(t_);
  char byte = 0;
  EXPECT_EQ(Write(&byte, 1, 0), -EIO);
}

TEST_F(C2PortFlash, PollLimits) {
  char buf[4];
  c2_target_knobs(t_)->in_busy_stuck = 1;
  EXPECT_EQ(Read(buf, 4, 0), -EIO);
  EXPECT_EQ(c2_target_stats(t_)->address_reads, 20u) << "InBusy polled 20 times";

  // With InBusy clear again, the command gets past the first poll and the read reaches the
  // OutReady poll.
  c2_target_knobs(t_)->in_busy_stuck = 0;
  c2_target_knobs(t_)->out_ready_never = 1;
  c2_target_clear_stats(t_);
  // This is the thread's virtual clock, so the 10 ms cost no real waiting. Over 10000 polls it
  // means at least 1 microsecond each.
  unsigned long long before = sim_clock_ns();
  EXPECT_EQ(Read(buf, 4, 0), -EIO);
  EXPECT_EQ(c2_target_stats(t_)->address_reads, 1u + 10000u) << "one InBusy, 10000 OutReady";
  // At least 10 ms pass before the OutReady poll gives up.
  EXPECT_GE(sim_clock_ns() - before, 10000000u);
}

TEST_F(C2PortFlash, FailedEnableLeavesFlashAccessSet) {
  // Turns the flag off first, so that the 1 read at the end comes from the failed enable and not
  // from SetUp.
  ASSERT_EQ(WriteText(PortFile(id_, "flash_access"), "0"), 1);
  c2_target_knobs(t_)->never_answer_wait = 1;
  EXPECT_EQ(WriteText(PortFile(id_, "flash_access"), "1"), -EIO);
  EXPECT_EQ(LogTexts(kErr), std::vector<std::string>{"cannot enable board flash programming\n"});
  EXPECT_EQ(ReadText(PortFile(id_, "flash_access")), "1\n");
}

TEST_F(C2PortFlash, AbsentTargetWithPullUpReadsAllOnes) {
  c2_target_knobs(t_)->absent = 1;
  c2_target_knobs(t_)->absent_level = 1;
  // A line that stays high ends WAIT at once and gives eight one bits, 255, so the read succeeds
  // even with no target there.
  EXPECT_EQ(ReadText(PortFile(id_, "dev_id")), "255\n");
  char buf[4];
  // Every address read shows InBusy: the flash fails.
  EXPECT_EQ(Read(buf, 4, 0), -EIO);
}

// A board with more flash than the 16-bit block offset reaches: bytes past
// 64 KiB cannot be addressed, so they are refused instead of wrapping around
// to the start of the flash.
TEST_F(C2PortFlash, NoWrapPastSixtyFourKibibytes) {
  c2_target* big;
  // 1024 x 80 = 81920 bytes, so offset 0x10000 (65536) lies inside the file and the refusal comes
  // from the handler, not from the file layer.
  int id = NewPort(&big, "big", 1024, 80);
  PowerUp(id);
  const std::string path = PortFile(id, "flash_data");
  unsigned char buf[128];
  std::memset(buf, 0, sizeof(buf));
  // Only the 16 bytes below 64 KiB are written, although 128 were asked for and the flash goes on.
  EXPECT_EQ(sim_sysfs_write(path.c_str(), buf, 128, 0x10000 - 16), 16);
  EXPECT_EQ(sim_sysfs_write(path.c_str(), buf, 128, 0x10000), -EINVAL);
  EXPECT_EQ(sim_sysfs_read(path.c_str(), buf, 128, 0x10000), -EINVAL);
  // The buffer holds zeros and this byte is still 0xff, so a write wrapped to offset 0 would be
  // seen.
  EXPECT_EQ(c2_target_flash(big)[0], 0xff) << "the start of the flash is untouched";
}

}  // namespace
}  // namespace c2port_test
