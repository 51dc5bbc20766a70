// Starting images: real EFI applications built with clang and lld, and
// crafted images whose entry point jumps into a probe of the test, which
// looks at the loader's state while the image runs.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "efiexec_fixture.h"
#include "pe_builder.h"

namespace {

// A file that cannot be opened fails the test without stopping it: the stream yields no bytes, so
// the caller gets an empty vector and carries on with it.
std::vector<uint8_t> ReadApp(const std::string& name) {
  std::string path = std::string(EFI_TEST_APP_DIR) + "/" + name + ".efi";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The application's bytes live in a member, not in a local of Run(), because the loader holds a
// pointer to the source buffer while an image is loaded.
class AppTest : public EfiexecTest {
 protected:
  // The view is read between Load() and Start(), because the run ends with the image unloaded and
  // these values are needed afterwards. EXPECT is used since ASSERT works only in functions
  // returning void, so a failed load is recorded and Start() is still called.
  grub_efi_status_t Run(const std::string& name) {
    app_ = ReadApp(name);
    grub_efi_status_t status = Load(app_);
    EXPECT_EQ(status, GRUB_EFI_SUCCESS) << grub_errmsg;
    base_ = View().base;
    entry_ = View().entry;
    image_size_ = View().image_size;
    return Start();
  }

  // What every run leaves behind: the image unloaded, Exit() and GRUB's
  // loaded-image record as they were.
  void ExpectCleanAfterRun() {
    efiexec_view v = View();
    EXPECT_EQ(v.source, nullptr);
    EXPECT_EQ(v.image_handle, nullptr);
    EXPECT_EQ(module_.ref_count, 0);
    EXPECT_EQ(efi_sim_page_allocations(), 0u);
    EXPECT_EQ(grub_efi_system_table->boot_services->exit, efi_sim_firmware_exit);
    grub_efi_loaded_image_t* li = efi_sim_grub_loaded_image();
    // A record still naming base_ would point into pages that have been given back. The size of
    // 4096 and the type 4 node below are what GRUB's own record holds in the simulator.
    EXPECT_NE(li->image_base, reinterpret_cast<void*>(base_));
    EXPECT_EQ(li->image_size, 4096u);
    ASSERT_NE(li->file_path, nullptr);
    EXPECT_EQ(li->file_path->type, 4);
    // With the image gone, a second start and an unload must both be refused. They come last
    // because they replace grub_errmsg.
    EXPECT_EQ(Start(), kLoadError);
    EXPECT_STREQ(grub_errmsg, "image not loaded");
    EXPECT_EQ(Unload(), kLoadError);
    EXPECT_STREQ(grub_errmsg, "image not loaded");
  }

  std::vector<uint8_t> app_;
  grub_addr_t base_ = 0, entry_ = 0;
  uint32_t image_size_ = 0;
};

TEST_F(AppTest, ReturningSuccessPrintsNothing) {
  EXPECT_EQ(Run("efi_success"), GRUB_EFI_SUCCESS);
  EXPECT_STREQ(efi_sim_console(), "");
  EXPECT_EQ(View().exit_status, GRUB_EFI_SUCCESS);
  char executing[160];
  // The load address is not known beforehand, so the expected text is built from the values Run()
  // saved before starting.
  snprintf(executing, sizeof executing,
           "Executing image loaded at 0x%lx\nEntry point 0x%lx\nSize 0x%08x\n",
           static_cast<unsigned long>(base_), static_cast<unsigned long>(entry_), image_size_);
  std::vector<std::string> lines = DebugTexts();
  // The messages are taken from the end of the list because others may precede them. With fewer
  // than two entries, size() - 2 would wrap around, hence the ASSERT.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], executing);
  EXPECT_EQ(lines.back(), "Application returned\n");
  ExpectCleanAfterRun();
}

TEST_F(AppTest, Dir64RelocationsAndZeroedBss) {
  EXPECT_EQ(Run("efi_reloc"), GRUB_EFI_SUCCESS) << efi_sim_console();
  EXPECT_STREQ(efi_sim_console(), "");
  EXPECT_NE(efi_sim_debug_find("image relocated\n"), nullptr);
  // 256 KiB is a floor on the size the loader reported, so the test also fails if the application
  // is built without its large memory image.
  EXPECT_GE(image_size_, 256u * 1024);
  ExpectCleanAfterRun();
}

TEST_F(AppTest, ExitWithLoadErrorPrintsAndFreesExitData) {
  EXPECT_EQ(Run("efi_exit_error"), kLoadError);
  // The number printed is the status without its top bit, so 0x8000000000000001 shows as 1. The
  // pool counters then prove that the exit data was released exactly once and through a valid
  // pointer.
  EXPECT_STREQ(efi_sim_console(), "Application failed, r = 1\nexit message: bad\n");
  EXPECT_EQ(efi_sim_pool_live(), 0u);
  EXPECT_EQ(efi_sim_pool_frees(), 1u);
  EXPECT_EQ(efi_sim_bad_pool_frees(), 0u);
  // Exit() leaves the application without passing through the ordinary return, so the message of
  // that path must be absent.
  EXPECT_EQ(efi_sim_debug_find("Application returned\n"), nullptr);
  ExpectCleanAfterRun();
}

TEST_F(AppTest, PrintsThroughConOut) {
  EXPECT_EQ(Run("efi_hello"), GRUB_EFI_SUCCESS);
  // The console holds UTF-8: C3 BC and C3 9F are the two non-ASCII letters. The literal is split
  // before the last "e" because a hex escape takes every hex digit that follows, and \x9fe would
  // not fit in a char.
  EXPECT_STREQ(efi_sim_console(),
               "Hello from an EFI application\nGr\xc3\xbc\xc3\x9f"
               "e\n");
  ExpectCleanAfterRun();
}

TEST_F(AppTest, ExitForForeignHandleGoesToFirmware) {
  EXPECT_EQ(Run("efi_foreign_exit"), GRUB_EFI_SUCCESS);
  // The call record is read through a pointer, so the test stops here if the firmware was not
  // called. The arguments must arrive unchanged, and the application keeps running after the call,
  // as its console line and successful return show.
  ASSERT_EQ(efi_sim_firmware_exit_calls(), 1u);
  const efi_sim_exit_call* call = efi_sim_last_firmware_exit();
  EXPECT_EQ(call->image_handle, reinterpret_cast<grub_efi_handle_t>(0x5eed));
  EXPECT_EQ(call->exit_status, 0x77u);
  EXPECT_EQ(call->exit_data_size, 0u);
  EXPECT_EQ(call->exit_data, nullptr);
  EXPECT_STREQ(efi_sim_console(), "foreign Exit() refused\n");
  EXPECT_NE(efi_sim_debug_find("delegating Exit()\n"), nullptr);
  ExpectCleanAfterRun();
}

// The child is the firmware's own image: its Exit() ends it inside the
// firmware's StartImage(), and the application's own Exit() afterwards
// still ends the run through the loader.
TEST_F(AppTest, ChildExitEndsOnlyTheChild) {
  EXPECT_EQ(Run("efi_child_exit"), kUnsupported);
  EXPECT_STREQ(efi_sim_console(),
               "child running\nchild ended with its status\nforeign Exit() refused\n"
               "Application failed, r = 3\n");
  EXPECT_EQ(efi_sim_firmware_exit_calls(), 2u);
  EXPECT_EQ(efi_sim_bad_page_frees(), 0u);
  ExpectCleanAfterRun();
}

// Probes: the crafted image's entry point is "movabs rax, probe; jmp rax",
// so the probe runs as the application, under the loader's Exit().
using Probe = grub_efi_status_t(__attribute__((ms_abi)) *)(grub_efi_handle_t,
                                                           grub_efi_system_table_t*);

// Filled in by the probe and checked after the run. The loaded-image record and its first path
// node are copied by value, since unload puts the record back and the path it pointed at need not
// outlive the run; the copied file_path may be compared but not followed.
struct Seen {
  grub_efi_handle_t handle;
  grub_efi_system_table_t* table;
  grub_efi_loaded_image_t loaded_image;
  bool loaded_image_present;
  grub_efi_device_path_t file_node;  // what FilePath pointed at while running
  const void* exit_entry;
  grub_efi_status_t exit_result;
  const void* exit_entry_after;
};
// Global because a probe has the fixed signature of an EFI entry point, with no room for a context
// pointer.
Seen seen;

// Since the jump target is an absolute address, the code works wherever the image is loaded and
// needs no relocations. Jumping instead of calling leaves the stack and argument registers alone,
// so the probe sees the loader's arguments and returns straight to the loader.
std::vector<uint8_t> ProbeImage(Probe probe) {
  PeBuilder b;
  std::vector<uint8_t> code = {0x48, 0xB8};
  // The operand is stored low byte first: 0x1122334455667788 becomes 88 77 66 55 44 33 22 11.
  for (int i = 0; i < 8; i++)
    code.push_back(static_cast<uint8_t>(reinterpret_cast<uint64_t>(probe) >> (8 * i)));
  code.push_back(0xFF);
  code.push_back(0xE0);
  // The rest is filled with int3, so execution that strays past the jump traps at once.
  code.resize(0x200, 0xCC);
  b.AddSection(0x1000, 0x1000, code);
  return b.Build();
}

// Looks the record up through GRUB's own handle and not the one passed in, so the handle can be
// checked separately. A missing record and a null FilePath are both legal here and leave the
// matching fields zeroed.
void Record(grub_efi_handle_t handle, grub_efi_system_table_t* table) {
  seen.handle = handle;
  seen.table = table;
  grub_efi_loaded_image_t* li = grub_efi_get_loaded_image(grub_efi_image_handle);
  seen.loaded_image_present = li != nullptr;
  if (li) seen.loaded_image = *li;
  if (li && li->file_path) seen.file_node = *li->file_path;
  seen.exit_entry = reinterpret_cast<const void*>(table->boot_services->exit);
}

// EFI code uses the Microsoft x64 calling convention. Without ms_abi a probe built for a System V
// host would look for its arguments in the wrong registers.
__attribute__((ms_abi)) grub_efi_status_t RecordAndReturn(grub_efi_handle_t handle,
                                                          grub_efi_system_table_t* table) {
  Record(handle, table);
  return GRUB_EFI_SUCCESS;
}

class ProbeTest : public EfiexecTest {
 protected:
  void SetUp() override {
    EfiexecTest::SetUp();
    // The global outlives a test, so results of an earlier one must be cleared.
    seen = Seen{};
  }
  // Loads and starts in one step, keeping the crafted bytes in image_ for as long as the loader
  // refers to them. Without a path the image is loaded with a null device path.
  grub_efi_status_t RunProbe(Probe probe, grub_efi_device_path_t* path = nullptr) {
    image_ = ProbeImage(probe);
    grub_efi_status_t status = Load(image_, path);
    EXPECT_EQ(status, GRUB_EFI_SUCCESS) << grub_errmsg;
    base_ = View().base;
    return Start();
  }
  std::vector<uint8_t> image_;
  grub_addr_t base_ = 0;
};

TEST_F(ProbeTest, RunsUnderGrubHandleWithLoadedImagePointedAtImage) {
  // A hardware node, then the media file path, then the end node.
  uint8_t path[] = {1, 1, 6, 0, 0, 0, 4, 4, 8, 0, 'x', 0, 0, 0, 0x7f, 0xff, 4, 0};
  // Copied by value, because the loader changes this same record in place during the run.
  grub_efi_loaded_image_t before = *efi_sim_grub_loaded_image();
  EXPECT_EQ(RunProbe(RecordAndReturn, reinterpret_cast<grub_efi_device_path_t*>(path)),
            GRUB_EFI_SUCCESS);
  EXPECT_EQ(seen.handle, grub_efi_image_handle);
  EXPECT_EQ(seen.table, grub_efi_system_table);
  ASSERT_TRUE(seen.loaded_image_present);
  EXPECT_EQ(seen.loaded_image.image_base, reinterpret_cast<void*>(base_));
  // The only section starts at 0x1000 and is 0x1000 long, so PeBuilder arrives at an image size of
  // 0x2000.
  EXPECT_EQ(seen.loaded_image.image_size, 0x2000u);
  ASSERT_NE(seen.loaded_image.file_path, nullptr);
  // The hardware node is 6 bytes long, which puts the file node at offset 6. Pointing there in the
  // caller's buffer would tie the record to memory that GRUB does not own.
  EXPECT_NE(static_cast<void*>(seen.loaded_image.file_path), static_cast<void*>(path + 6))
      << "FilePath must be GRUB's copy";
  // The node is packed: its members are read into values, never bound
  // by reference.
  EXPECT_EQ(grub_efi_uint8_t{seen.file_node.type}, 4);
  EXPECT_EQ(grub_efi_uint8_t{seen.file_node.subtype}, 4);
  EXPECT_EQ(grub_efi_uint16_t{seen.file_node.length}, 8);
  EXPECT_NE(seen.exit_entry, reinterpret_cast<const void*>(efi_sim_firmware_exit));

  // Unload put GRUB's own record back.
  grub_efi_loaded_image_t* after = efi_sim_grub_loaded_image();
  EXPECT_EQ(after->image_base, before.image_base);
  EXPECT_EQ(after->image_size, before.image_size);
  EXPECT_EQ(after->file_path, before.file_path);
  EXPECT_EQ(grub_efi_system_table->boot_services->exit, efi_sim_firmware_exit);
}

// The paths are, in order: a media node of subtype 1 where a file path has 4; a node whose length
// 2 is shorter than its own 4-byte header, so the walk cannot go on; a file node behind the end
// node; type 0x84, which must not be taken for 4; the case described below; and no path.
TEST_F(ProbeTest, FilePathNullWithoutFileNode) {
  uint8_t no_file[] = {1, 1, 6, 0, 0, 0, 4, 1, 4, 0, 0x7f, 0xff, 4, 0};
  uint8_t short_node[] = {1, 1, 2, 0, 4, 4, 8, 0, 'x', 0, 0, 0, 0x7f, 0xff, 4, 0};
  uint8_t after_end[] = {0x7f, 0xff, 4, 0, 4, 4, 8, 0, 'x', 0, 0, 0};
  uint8_t high_type[] = {0x84, 4, 8, 0, 'x', 0, 0, 0, 0x7f, 0xff, 4, 0};
  // GRUB's copy ends at the 0xFF node (its end test ignores the top bit of
  // the type), so the file node after it is not in the copy.
  uint8_t high_end[] = {1, 1, 12, 0, 0, 0, 0,   0, 0, 0, 0,    0,    0xff, 0xff,
                        4, 0, 4,  4, 8, 0, 'x', 0, 0, 0, 0x7f, 0xff, 4,    0};
  uint8_t* paths[] = {no_file, short_node, after_end, high_type, high_end, nullptr};
  for (uint8_t* path : paths) {
    seen = Seen{};
    EXPECT_EQ(RunProbe(RecordAndReturn, reinterpret_cast<grub_efi_device_path_t*>(path)),
              GRUB_EFI_SUCCESS);
    // A cleared Seen also has a null file_path, so the next check means something only once the
    // record is known to have been copied.
    ASSERT_TRUE(seen.loaded_image_present);
    EXPECT_EQ(seen.loaded_image.file_path, nullptr);
  }
}

TEST_F(ProbeTest, MissingLoadedImageIsNotedAndImageRuns) {
  // The protocol has to be removed before the run, since the loader looks for it when starting the
  // image.
  efi_sim_set_loaded_image_present(0);
  EXPECT_EQ(RunProbe(RecordAndReturn), GRUB_EFI_SUCCESS);
  EXPECT_EQ(seen.handle, grub_efi_image_handle);
  EXPECT_FALSE(seen.loaded_image_present);
  EXPECT_NE(efi_sim_debug_find("Loaded image protocol missing\n"), nullptr);
}

__attribute__((ms_abi)) grub_efi_status_t ExitWithNullHandle(grub_efi_handle_t handle,
                                                             grub_efi_system_table_t* table) {
  Record(handle, table);
  seen.exit_result = table->boot_services->exit(nullptr, GRUB_EFI_LOAD_ERROR, 0, nullptr);
  seen.exit_entry_after = reinterpret_cast<const void*>(table->boot_services->exit);
  return 0x8000000000000015ULL;
}

TEST_F(ProbeTest, ExitWithNullHandleIsRefusedAndReturnStillEndsRun) {
  EXPECT_EQ(RunProbe(ExitWithNullHandle), 0x8000000000000015ULL);
  EXPECT_EQ(seen.exit_result, kInvalidParameter);
  // The application has not ended: the replacement stays.
  EXPECT_EQ(seen.exit_entry_after, seen.exit_entry);
  EXPECT_NE(seen.exit_entry_after, reinterpret_cast<const void*>(efi_sim_firmware_exit));
  EXPECT_EQ(efi_sim_firmware_exit_calls(), 0u);
  EXPECT_STREQ(efi_sim_console(), "Application failed, r = 21\n");
  EXPECT_NE(efi_sim_debug_find("Application returned\n"), nullptr);
}

// An Exit() that is not the application's own (a foreign handle, which the
// firmware refuses, or a null one) leaves the replacement in place, so the
// application's own Exit() through the table afterwards ends the run.
grub_efi_handle_t first_exit_handle;

__attribute__((ms_abi)) grub_efi_status_t OtherExitThenOwn(grub_efi_handle_t handle,
                                                           grub_efi_system_table_t* table) {
  Record(handle, table);
  seen.exit_result = table->boot_services->exit(first_exit_handle, 0x77, 0, nullptr);
  seen.exit_entry_after = reinterpret_cast<const void*>(table->boot_services->exit);
  table->boot_services->exit(handle, GRUB_EFI_UNSUPPORTED, 0, nullptr);
  return 0xDEAD;  // not reached
}

TEST_F(ProbeTest, OtherExitLeavesReplacementForOwnExit) {
  const struct {
    grub_efi_handle_t handle;
    grub_efi_status_t result;
    grub_size_t firmware_calls;
  } cases[] = {
      {reinterpret_cast<grub_efi_handle_t>(0x5eed), kInvalidParameter, 1},
      {nullptr, kInvalidParameter, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(c.handle));
    grub_efiexec_fini();
    SetUp();
    first_exit_handle = c.handle;
    EXPECT_EQ(RunProbe(OtherExitThenOwn), kUnsupported);
    EXPECT_EQ(seen.exit_result, c.result);
    EXPECT_EQ(seen.exit_entry_after, seen.exit_entry);
    EXPECT_EQ(efi_sim_firmware_exit_calls(), c.firmware_calls);
    EXPECT_STREQ(efi_sim_console(), "Application failed, r = 3\n");
    EXPECT_EQ(efi_sim_debug_find("Application returned\n"), nullptr);
    EXPECT_EQ(grub_efi_system_table->boot_services->exit, efi_sim_firmware_exit);
    EXPECT_EQ(View().source, nullptr);
  }
}

struct ExitCase {
  const char* name;
  grub_efi_status_t status;
  std::vector<uint16_t> data;  // placed in firmware pool
  // A byte count, not a character count, and independent of data.size(), so a case can cut the
  // text short or pass an odd size.
  grub_efi_uintn_t size;
  bool null_data;
  const char* console;
};

// Set by the test before the run; the probe cannot receive it as an argument.
ExitCase current_exit;

__attribute__((ms_abi)) grub_efi_status_t ExitWithCase(grub_efi_handle_t handle,
                                                       grub_efi_system_table_t* table) {
  grub_efi_char16_t* data = nullptr;
  if (!current_exit.null_data) {
    // The buffer comes from the firmware pool so that the loader can release it and the simulator
    // can count it. The two extra bytes keep the request above zero and are left unset.
    table->boot_services->allocate_pool(GRUB_EFI_LOADER_DATA, current_exit.data.size() * 2 + 2,
                                        reinterpret_cast<void**>(&data));
    for (size_t i = 0; i < current_exit.data.size(); i++) data[i] = current_exit.data[i];
  }
  // The jump back skips destructors, so this frame holds nothing but a plain pointer.
  table->boot_services->exit(handle, current_exit.status, current_exit.size, data);
  return 0xDEAD;  // not reached: Exit() for our own handle jumps back
}

// Sizes are in bytes: 6 covers three characters, and 7 is rounded down to the same three, so
// "abcd" prints as "abc". In the last case, the low 31 bits of 0x80000000FFFFFFFF are 0x7FFFFFFF,
// or 2147483647.
const ExitCase kExitCases[] = {
    {"load_error_with_bad",
     kLoadError,
     {'b', 'a', 'd', 0},
     8,
     false,
     "Application failed, r = 1\nexit message: bad\n"},
    {"success_with_data_frees_silently", GRUB_EFI_SUCCESS, {'o', 'k', 0}, 6, false, ""},
    {"no_terminator_stops_at_size",
     kUnsupported,
     {'a', 'b', 'c', 'd'},
     6,
     false,
     "Application failed, r = 3\nexit message: abc\n"},
    {"odd_size_rounds_down",
     kUnsupported,
     {'a', 'b', 'c', 'd'},
     7,
     false,
     "Application failed, r = 3\nexit message: abc\n"},
    {"zero_ends_text_early",
     kUnsupported,
     {'a', 0, 'c'},
     6,
     false,
     "Application failed, r = 3\nexit message: a\n"},
    {"non_ascii_characters",
     kUnsupported,
     {0xE9, 0x20AC, 0},
     6,
     false,
     "Application failed, r = 3\nexit message: \xc3\xa9\xe2\x82\xac\n"},
    {"size_zero_keeps_data", kUnsupported, {'a', 0}, 0, false, "Application failed, r = 3\n"},
    {"null_data", kUnsupported, {}, 8, true, "Application failed, r = 3\n"},
    {"status_reported_as_low_31_bits",
     0x80000000FFFFFFFFULL,
     {},
     0,
     true,
     "Application failed, r = 2147483647\n"},
};

class ExitTest : public ProbeTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, ReportsAndReleasesExitData) {
  current_exit = GetParam();
  EXPECT_EQ(RunProbe(ExitWithCase), GetParam().status);
  EXPECT_STREQ(efi_sim_console(), GetParam().console);
  // Data is released only when both the pointer and the size are non-zero. With size 0 the
  // allocated buffer is left alone, so one block stays live; with null data nothing was allocated,
  // and both counters are 0.
  bool released = GetParam().size != 0 && !GetParam().null_data;
  EXPECT_EQ(efi_sim_pool_frees(), released ? 1u : 0u);
  EXPECT_EQ(efi_sim_pool_live(), !released && !GetParam().null_data ? 1u : 0u);
  EXPECT_EQ(efi_sim_debug_find("Application returned\n"), nullptr);
  EXPECT_EQ(grub_efi_system_table->boot_services->exit, efi_sim_firmware_exit);
  EXPECT_EQ(View().source, nullptr);
}

// The case names become part of the test names, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ExitTest, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

__attribute__((ms_abi)) grub_efi_status_t ReturnUnsupported(grub_efi_handle_t,
                                                            grub_efi_system_table_t*) {
  return GRUB_EFI_UNSUPPORTED;
}

// No exit data exists on this path, so the failure line stands without an "exit message" line.
TEST_F(ProbeTest, ReturnedErrorIsReportedLikeExit) {
  EXPECT_EQ(RunProbe(ReturnUnsupported), kUnsupported);
  EXPECT_STREQ(efi_sim_console(), "Application failed, r = 3\n");
  EXPECT_EQ(View().exit_status, kUnsupported);
}

// The second load succeeds only if the first run cleared the loader's state, and the count of 0
// shows that no module reference was left over.
TEST_F(ProbeTest, ImageCanBeLoadedAgainAfterARun) {
  EXPECT_EQ(RunProbe(RecordAndReturn), GRUB_EFI_SUCCESS);
  EXPECT_EQ(RunProbe(RecordAndReturn), GRUB_EFI_SUCCESS);
  EXPECT_EQ(module_.ref_count, 0);
}

// The application calls back into the loader while it runs: start and
// unload are refused and leave the run as it was, which then ends once.
const grub_efi_loader_t* running_loader;
// The messages are copied into strings because grub_errmsg is a shared buffer that the next
// failing call overwrites.
struct Reentry {
  grub_efi_status_t start, unload;
  std::string start_message, unload_message;
  grub_addr_t source_during;
} reentry;

__attribute__((ms_abi)) grub_efi_status_t StartAndUnloadItself(grub_efi_handle_t handle,
                                                               grub_efi_system_table_t* table) {
  reentry.start = running_loader->start_image(handle, nullptr, nullptr);
  reentry.start_message = grub_errmsg;
  reentry.unload = running_loader->unload_image(handle);
  reentry.unload_message = grub_errmsg;
  // Read after both refusals and still inside the run, to show that neither of them dropped the
  // image.
  efiexec_view v;
  efiexec_view_get(&v);
  reentry.source_during = reinterpret_cast<grub_addr_t>(v.source);
  // Exit() for another handle still goes to the firmware, once.
  seen.exit_result =
      table->boot_services->exit(reinterpret_cast<grub_efi_handle_t>(0x5eed), 0x77, 0, nullptr);
  return 0x8000000000000015ULL;
}

TEST_F(ProbeTest, StartAndUnloadWhileRunningAreRefused) {
  // The probe has no access to the fixture, so the loader is handed over through a global before
  // the run.
  running_loader = loader_;
  reentry = Reentry{};
  EXPECT_EQ(RunProbe(StartAndUnloadItself), 0x8000000000000015ULL);
  EXPECT_EQ(reentry.start, kInvalidParameter);
  EXPECT_EQ(reentry.start_message, "image is running");
  EXPECT_EQ(reentry.unload, kUnsupported);
  EXPECT_EQ(reentry.unload_message, "image is running");
  EXPECT_EQ(reentry.source_during, reinterpret_cast<grub_addr_t>(image_.data()));
  EXPECT_EQ(efi_sim_firmware_exit_calls(), 1u);
  EXPECT_STREQ(efi_sim_console(), "Application failed, r = 21\n");
  EXPECT_EQ(View().source, nullptr);
  EXPECT_EQ(View().image_handle, nullptr);
  EXPECT_EQ(efi_sim_page_allocations(), 0u);
  // Had the refused unload released the pages, the real one at the end would release them a second
  // time and be counted here.
  EXPECT_EQ(efi_sim_bad_page_frees(), 0u);
  EXPECT_EQ(grub_efi_system_table->boot_services->exit, efi_sim_firmware_exit);
  EXPECT_EQ(RunProbe(RecordAndReturn), GRUB_EFI_SUCCESS);  // and it can run again
}

// What unload puts back in GRUB's loaded-image record belongs to the run
// that changed it: an image unloaded without a run leaves the record as
// GRUB has it now, and a later run puts back what it found.
TEST_F(ProbeTest, RecordPutBackOnlyForTheRunThatChangedIt) {
  // This first run makes the loader save a copy of the record, which is stale once the lines below
  // change the record.
  EXPECT_EQ(RunProbe(RecordAndReturn), GRUB_EFI_SUCCESS);
  grub_efi_loaded_image_t* li = efi_sim_grub_loaded_image();
  uint8_t other_path[] = {4, 4, 8, 0, 'o', 0, 0, 0, 0x7f, 0xff, 4, 0};
  li->image_base = reinterpret_cast<void*>(0x7e570000);
  li->image_size = 0x5000;
  li->file_path = reinterpret_cast<grub_efi_device_path_t*>(other_path);
  auto expect_later_record = [&](const char* when) {
    EXPECT_EQ(li->image_base, reinterpret_cast<void*>(0x7e570000)) << when;
    EXPECT_EQ(li->image_size, 0x5000u) << when;
    EXPECT_EQ(static_cast<void*>(li->file_path), static_cast<void*>(other_path)) << when;
  };

  // Load and unload without a start. Putting the values of the first run back here would wipe out
  // the changed record.
  image_ = ProbeImage(RecordAndReturn);
  ASSERT_EQ(Load(image_), GRUB_EFI_SUCCESS);
  ASSERT_EQ(Unload(), GRUB_EFI_SUCCESS);
  expect_later_record("after a load and unload");

  seen = Seen{};
  EXPECT_EQ(RunProbe(RecordAndReturn), GRUB_EFI_SUCCESS);
  // Shows that the record did point at the image during this run, so finding the changed values
  // afterwards means they were put back and not merely left untouched.
  EXPECT_EQ(seen.loaded_image.image_base, reinterpret_cast<void*>(base_));
  expect_later_record("after a second run");
}

}  // namespace

// The firmware's own LoadImage(), as an application that starts a child
// uses it: what it cannot place is refused and holds no pages, a fixup of
// the image's last word is applied, and handles it never gave out are
// refused by StartImage() and UnloadImage().
TEST_F(EfiexecTest, FirmwareLoadImagePlacesOnlyWhatFits) {
  auto with_blocks = [](std::vector<PeRelocBlock> blocks) {
    PeBuilder b = PeBuilder::Basic();
    b.AddRelocations(0x2000, blocks);
    b.image_size = 0x3000;
    return b.Build();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    grub_efi_status_t status;
  } cases[] = {
      {"63 bytes", std::vector<uint8_t>(63, 0), GRUB_EFI_UNSUPPORTED},
      {"no MZ", std::vector<uint8_t>(0x400, 0), GRUB_EFI_UNSUPPORTED},
      {"a driver", [] {
         PeBuilder b = PeBuilder::Basic();
         b.subsystem = 11;
         return b.Build();
       }(), GRUB_EFI_UNSUPPORTED},
      {"block shorter than its header", with_blocks({{0x1000, {0xA000}, 4}}),
       GRUB_EFI_LOAD_ERROR},
      {"HIGHLOW on the last word", with_blocks({{0x2000, {0x3FFC}}}), GRUB_EFI_SUCCESS},
      {"HIGHLOW one byte past the end", with_blocks({{0x2000, {0x3FFD}}}),
       GRUB_EFI_LOAD_ERROR},
  };
  grub_efi_boot_services_t* bs = grub_efi_system_table->boot_services;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grub_efi_handle_t h = nullptr;
    std::vector<uint8_t> image = c.image;
    EXPECT_EQ(bs->load_image(0, grub_efi_image_handle, nullptr, image.data(), image.size(), &h),
              c.status);
    if (c.status == GRUB_EFI_SUCCESS) {
      EXPECT_EQ(bs->unload_image(h), GRUB_EFI_SUCCESS);
    }
    EXPECT_EQ(efi_sim_page_allocations(), 0u);
  }
  int other;
  EXPECT_EQ(bs->start_image(&other, nullptr, nullptr), GRUB_EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->unload_image(&other), GRUB_EFI_INVALID_PARAMETER);
}
