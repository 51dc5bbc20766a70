// Loading crafted images: header checks, placement, relocation and the
// load/unload life cycle.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "efiexec_fixture.h"
#include "pe_builder.h"

namespace {

// One image that load must refuse, with the answer expected for it. RefusalTest runs once per
// entry of kRefusals, and the name generator makes name part of the test's name, so names must be
// unique and consist of letters, digits and underscores.
struct Refusal {
  const char* name;
  // Called inside the test, which then owns the bytes it passes to the loader and can compare them
  // with a copy afterwards.
  std::function<std::vector<uint8_t>()> image;
  // kUnsupported is expected for the buffer that lacks the MZ mark. A buffer too short to hold the
  // mark's header, and faults found once MZ has matched, give kLoadError.
  grub_efi_status_t status;
  // Compared with the whole of grub_errmsg, so an RVA or a trailing newline in the text counts as
  // well.
  const char* message;
};

// Changes the builder before Build lays out the file, so whatever Build derives follows the
// change. Use it when the rest of the image should stay consistent with the altered field.
std::vector<uint8_t> Built(const std::function<void(PeBuilder&)>& change) {
  PeBuilder b = PeBuilder::Basic();
  change(b);
  return b.Build();
}

// Overwrites bytes of the finished file and leaves everything else as it was. This is the way to
// get values that Build would replace: with image_size 0 Build works out a size, as WithRelocs
// relies on, so a SizeOfImage of zero has to be written into the file itself.
std::vector<uint8_t> Patched(const std::function<void(std::vector<uint8_t>&)>& change) {
  std::vector<uint8_t> image = PeBuilder::Basic().Build();
  change(image);
  return image;
}

// An image whose relocation table sits at RVA 0x5000 with one block.
std::vector<uint8_t> WithRelocs(std::vector<PeRelocBlock> blocks, uint32_t image_size = 0) {
  PeBuilder b = PeBuilder::Basic();
  // Gives the blocks a page to point at, 0x2000 to 0x2FFF, well away from the table at 0x5000.
  b.AddSection(0x2000, 0x1000, std::vector<uint8_t>(0x1000, 0));
  b.AddRelocations(0x5000, blocks);
  // Zero leaves the size to Build. A case passes its own size when the exact end of the image
  // decides the result.
  b.image_size = image_size;
  return b.Build();
}

// Cuts the file short without touching the headers, so they still describe the full image. A size
// above the file's own would pad with zeros instead.
std::vector<uint8_t> Truncated(size_t size) {
  std::vector<uint8_t> image = PeBuilder::Basic().Build();
  image.resize(size);
  return image;
}

// Goes through memcpy because AT need not be aligned for a 64-bit load.
uint64_t Word64(grub_addr_t at) {
  uint64_t x;
  memcpy(&x, reinterpret_cast<const void*>(at), 8);
  return x;
}

// SIZE bytes of distinct 64-bit words, so that a fixup applied twice,
// lost or applied to other bytes shows.
std::vector<uint8_t> Words(uint32_t size, uint64_t seed) {
  // Starts as zeros, so if SIZE is not a multiple of 8 the bytes after the last full word stay
  // zero. Neighbouring words differ by 8 * 0x10001 = 0x80008, which changes both 16-bit halves of
  // the low 32 bits.
  std::vector<uint8_t> data(size);
  for (uint32_t i = 0; i + 8 <= size; i += 8) PutLe64(data, i, seed + i * 0x10001ULL);
  return data;
}

// File offset of the optional header in built images. The PE32+ fields patched below lie at fixed
// distances from it: 0x38 SizeOfImage, 0x3C SizeOfHeaders, 0x6C the number of data directories.
const uint32_t kOh = PeBuilder::kOptionalHeader;
// File offset of the first section header in a Basic image. The patches use 0x08 for virtual size,
// 0x0C for virtual address, 0x10 for raw size and 0x14 for the raw data's file offset. An image
// with another directory count has its section table elsewhere, so this offset would not fit it.
const uint32_t kSection0 = PeBuilder::Basic().SectionTableOffset();

// B with its relocation table moved from its .reloc section into the
// headers at 0x300, where only the walk of the placed image reads it.
std::vector<uint8_t> TableInHeaders(PeBuilder b) {
  std::vector<uint8_t> table = b.sections.back().data;
  b.sections.pop_back();
  b.reloc_rva = 0x300;
  std::vector<uint8_t> image = b.Build();
  std::copy(table.begin(), table.end(), image.begin() + 0x300);
  return image;
}

const Refusal kRefusals[] = {
    {"buffer_of_63_bytes", [] { return Truncated(63); }, kLoadError, "truncated image"},
    {"buffer_of_64_bytes_without_mz", [] { return std::vector<uint8_t>(64, 'Z'); }, kUnsupported,
     "not a PE-COFF file"},
    {"mz_without_room_for_headers", [] { return Truncated(PeBuilder::kLfanew + 0x107); },
     kLoadError, "truncated image"},
    {"lfanew_near_4g_does_not_wrap",
     [] { return Patched([](auto& i) { PutLe32(i, 0x3C, 0xFFFFFF00); }); }, kLoadError,
     "truncated image"},
    {"mz_without_pe_signature",
     [] { return Patched([](auto& i) { i[PeBuilder::kLfanew + 2] = 'X'; }); }, kLoadError,
     "not a PE-COFF file"},
    {"machine_aa64", [] { return Built([](auto& b) { b.machine = 0xAA64; }); }, kLoadError,
     "wrong machine type 43620"},
    {"magic_neither_pe32_nor_pe32plus", [] { return Built([](auto& b) { b.magic = 0x107; }); },
     kLoadError, "not a PE-COFF file"},
    {"subsystem_11", [] { return Built([](auto& b) { b.subsystem = 11; }); }, kLoadError,
     "expected EFI application"},
    {"headers_longer_than_buffer",
     [] {
       return Patched([](auto& i) { PutLe32(i, kOh + 0x3C, static_cast<uint32_t>(i.size() + 1)); });
     },
     kLoadError, "truncated image"},
    {"section_table_past_buffer", [] { return Built([](auto& b) { b.section_count = 0xFFFF; }); },
     kLoadError, "truncated image"},
    {"directory_count_does_not_wrap",
     [] { return Patched([](auto& i) { PutLe32(i, kOh + 0x6C, 0xFFFFFFFF); }); }, kLoadError,
     "truncated image"},
    {"section_alignment_0x3000",
     [] { return Built([](auto& b) { b.section_alignment = 0x3000; }); }, kLoadError,
     "invalid section alignment"},
    {"section_starts_inside_headers",
     [] {
       return Built([](auto& b) {
         b.sections[0].virtual_address = 0x200;
         b.image_size = 0x2000;
       });
     },
     kLoadError, "section inside header"},
    {"section_data_from_inside_headers",
     [] { return Patched([](auto& i) { PutLe32(i, kSection0 + 0x14, 0x100); }); }, kLoadError,
     "section inside header"},
    {"section_data_past_buffer",
     [] {
       return Built([](auto& b) {
         b.sections[0].raw_size = 0x1200;
         b.image_size = 0x3000;
       });
     },
     kLoadError, "truncated image"},
    {"section_data_offset_does_not_wrap",
     [] {
       return Patched([](auto& i) {
         PutLe32(i, kSection0 + 0x14, 0xFFFFFF00);
         PutLe32(i, kSection0 + 0x10, 0x200);
       });
     },
     kLoadError, "truncated image"},
    {"section_outside_image", [] { return Built([](auto& b) { b.image_size = 0x1800; }); },
     kLoadError, "section outside image"},
    {"section_address_does_not_wrap",
     [] {
       return Patched([](auto& i) {
         PutLe32(i, kSection0 + 0x0C, 0xFFFFF000);
         PutLe32(i, kSection0 + 0x08, 0x2000);
       });
     },
     kLoadError, "section outside image"},
    {"image_size_zero", [] { return Patched([](auto& i) { PutLe32(i, kOh + 0x38, 0); }); },
     kLoadError, "image size is zero"},
    {"headers_larger_than_image",
     [] {
       return Built([](auto& b) {
         b.sections.clear();
         b.header_size = 0x2000;
         b.image_size = 0x1000;
         b.entry = 0;
       });
     },
     kLoadError, "headers larger than image"},
    {"section_data_past_image",
     [] {
       return Built([](auto& b) {
         b.sections[0].virtual_size = 0x800;
         b.sections[0].data.resize(0x1200);
         b.image_size = 0x2000;
       });
     },
     kLoadError, "section data outside image"},
    {"entry_point_outside_image", [] { return Built([](auto& b) { b.entry = 0x2000; }); },
     kLoadError, "entry point outside image"},
    {"relocation_directory_outside_image",
     [] {
       return Built([](auto& b) {
         b.reloc_rva = 0x1F00;
         b.reloc_size = 0x200;
       });
     },
     kLoadError, "relocation block outside image"},
    {"relocation_directory_does_not_wrap",
     [] {
       return Built([](auto& b) {
         b.reloc_rva = 0xFFFFFFF0;
         b.reloc_size = 0x20;
       });
     },
     kLoadError, "relocation block outside image"},
    {"relocation_type_4_as_third_entry",
     [] {
       return WithRelocs({{0x2000, {0xA000, 0xA008, 0x4010, 0xA018}}});
     },
     kLoadError, "unsupported relocation type 4, rva 0x0000500c\n"},
    {"relocation_type_11_in_second_block",
     [] {
       return WithRelocs({{0x2000, {0xA000, 0x0000}}, {0x2000, {0xB010}}});
     },
     kLoadError, "unsupported relocation type 11, rva 0x00005014\n"},
    {"relocation_block_shorter_than_its_header",
     [] {
       return WithRelocs({{0x2000, {0xA000}, 4}});
     },
     kLoadError, "invalid relocation block size 0x4, rva 0x00005000"},
    {"relocation_block_past_relocation_data",
     [] {
       return WithRelocs({{0x2000, {0xA000}, 0x40}});
     },
     kLoadError, "invalid relocation block size 0x40, rva 0x00005000"},
    {"relocation_data_ends_inside_a_block_header",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.AddRelocations(0x5000, {{0x1000, {0xA000}}});
       b.sections.back().data.resize(16, 0);
       b.sections.back().virtual_size = 16;
       b.reloc_size = 16;
       return b.Build();
     },
     kLoadError, "relocation block runs past the relocation data, rva 0x0000500a"},
    // The same faults with the table in the headers, where only the walk of
    // the placed image reads it.
    {"relocation_block_shorter_than_its_header_table_in_headers",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.AddRelocations(0x5000, {{0x1000, {0xA000}, 4}});
       return TableInHeaders(b);
     },
     kLoadError, "invalid relocation block size 0x4, rva 0x00000300"},
    {"relocation_data_ends_inside_a_block_header_table_in_headers",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.AddRelocations(0x5000, {{0x1000, {0xA000}}});
       b.sections.back().data.resize(16, 0);
       b.reloc_size = 16;
       return TableInHeaders(b);
     },
     kLoadError, "relocation block runs past the relocation data, rva 0x0000030a"},
    {"relocation_target_outside_image",
     [] {
       return WithRelocs({{0x5000, {0xAFFC}}}, 0x6000);
     },
     kLoadError, "relocation target outside image, rva 0x00005008"},
    // A block away from the table, for the image's last page: only its
    // page decides whether its targets need checking.
    {"relocation_for_last_page_past_image_end",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.AddRelocations(0x2000, {{0x3000, {0xA010, 0xAFFC}}});
       b.AddSection(0x3000, 0x1000, std::vector<uint8_t>(0x1000, 0x44));
       return b.Build();
     },
     kLoadError, "relocation target outside image, rva 0x0000200a"},
    {"relocation_for_last_bytes_past_image_end",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.AddRelocations(0x2000, {{0x2800, {0xAFFC}}});
       b.image_size = 0x3800;
       return b.Build();
     },
     kLoadError, "relocation target outside image, rva 0x00002008"},
};

class RefusalTest : public EfiexecTest, public ::testing::WithParamInterface<Refusal> {};

// Follows a refused image through the whole life cycle: load fails, start fails, a second load
// finds the slot taken, and unload frees it for an image that loads.
TEST_P(RefusalTest, RefusesWithMessageAndStaysLoaded) {
  std::vector<uint8_t> image = GetParam().image();
  // Taken before Load so that writes to the caller's buffer, such as fixups applied in place, can
  // be detected.
  std::vector<uint8_t> original = image;
  EXPECT_EQ(Load(image), GetParam().status);
  EXPECT_EQ(grub_errno, GRUB_ERR_BAD_OS);
  EXPECT_STREQ(grub_errmsg, GetParam().message);
  EXPECT_EQ(image, original) << "the caller's buffer was changed";
  ExpectNothingWrittenOutsideImage();

  // The refused image keeps the slot until it is unloaded, and cannot run.
  EXPECT_EQ(View().source, image.data());
  // The module reference is taken even though load failed, so the caller must still unload to give
  // it back.
  EXPECT_EQ(module_.ref_count, 1);
  EXPECT_EQ(Start(), kLoadError);
  EXPECT_EQ(grub_errno, GRUB_ERR_BAD_OS);
  std::vector<uint8_t> good = PeBuilder::Basic().Build();
  EXPECT_EQ(Load(good), kLoadError);
  // The message shows that the good image was turned away because the slot is taken, not because
  // of anything in it.
  EXPECT_STREQ(grub_errmsg, "cannot load multiple images");
  EXPECT_EQ(Unload(), GRUB_EFI_SUCCESS);
  EXPECT_EQ(Load(good), GRUB_EFI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Images, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EfiexecTest, RefusedTypesAreAllButAbsoluteHighLowHighlowDir64) {
  for (int type = 0; type < 16; type++) {
    // One entry of the given type at offset 0x10 of page 0x2000. Type 10, for example, gives
    // 0xA010. Being the first entry of the table, it is at 0x5008, the address expected in the
    // message.
    std::vector<uint8_t> image = WithRelocs({{0x2000, {static_cast<uint16_t>(type << 12 | 0x10)}}});
    grub_efi_status_t status = Load(image);
    bool allowed = type == 0 || type == 1 || type == 2 || type == 3 || type == 10;
    EXPECT_EQ(status, allowed ? GRUB_EFI_SUCCESS : kLoadError) << "type " << type;
    if (!allowed) {
      EXPECT_EQ(std::string(grub_errmsg),
                "unsupported relocation type " + std::to_string(type) + ", rva 0x00005008\n");
    }
    // A refused image holds the slot too, so without this the next round would fail for the wrong
    // reason. ASSERT ends the loop at the first failure.
    ASSERT_EQ(Unload(), GRUB_EFI_SUCCESS);
  }
}

TEST_F(EfiexecTest, OutOfPagesReturnsOutOfResourcesWithoutMessage) {
  std::vector<uint8_t> image = PeBuilder::Basic().Build();
  // The image needs two pages (0x2000 bytes), as does the direct request below, so a limit of one
  // makes both fail.
  efi_sim_set_page_limit(1);

  // GRUB's allocator itself reports the failure ...
  EXPECT_EQ(grub_efi_allocate_pages_real(GRUB_UINT32_MAX, 2, GRUB_EFI_ALLOCATE_MAX_ADDRESS,
                                         GRUB_EFI_LOADER_CODE),
            nullptr);
  EXPECT_EQ(grub_errno, GRUB_ERR_OUT_OF_MEMORY);
  EXPECT_STREQ(grub_errmsg, "out of memory");

  // ... which load does not pass on.
  EXPECT_EQ(Load(image), kOutOfResources);
  // One call is the direct request above, the other comes from load, which shows that load reached
  // the allocator and did not give up earlier.
  EXPECT_EQ(efi_sim_page_allocation_calls(), 2u);
  EXPECT_EQ(grub_errno, GRUB_ERR_NONE);
  EXPECT_EQ(View().pages, 0u);
  EXPECT_EQ(Load(image), kLoadError);  // still taken
  EXPECT_EQ(Unload(), GRUB_EFI_SUCCESS);
}

// A device path that cannot be copied would leave the image without its
// FilePath while load reports success.
TEST_F(EfiexecTest, PathCopyThatFailsIsOutOfResources) {
  // A single node followed by the end node (0x7f, 0xff, length 4). Whoever copies a device path
  // finds its length by walking to that end node, so it must be there.
  uint8_t path_bytes[] = {4, 4, 8, 0, 'a', 0, 0, 0, 0x7f, 0xff, 4, 0};
  auto* path = reinterpret_cast<grub_efi_device_path_t*>(path_bytes);
  std::vector<uint8_t> image = PeBuilder::Basic().Build();
  efi_sim_set_heap_fail(1);
  EXPECT_EQ(Load(image, path), kOutOfResources);
  efi_sim_set_heap_fail(0);
  EXPECT_EQ(grub_errno, GRUB_ERR_NONE);
  EXPECT_EQ(View().file_path, nullptr);
  // The path is copied before pages are requested, so this failure leaves no pages behind.
  EXPECT_EQ(efi_sim_page_allocation_calls(), 0u);
  EXPECT_EQ(Start(), kLoadError);            // refused, so never run
  EXPECT_EQ(Load(image, path), kLoadError);  // still taken
  EXPECT_STREQ(grub_errmsg, "cannot load multiple images");
  EXPECT_EQ(Unload(), GRUB_EFI_SUCCESS);
  EXPECT_EQ(module_.ref_count, 0);

  // Without a path there is nothing to copy, and no failure.
  efi_sim_set_heap_fail(1);
  // Besides the missing path, this shows that an image with a single section needs no heap at all.
  EXPECT_EQ(Load(image), GRUB_EFI_SUCCESS);
  efi_sim_set_heap_fail(0);
  EXPECT_EQ(grub_errno, GRUB_ERR_NONE);
}

TEST_F(EfiexecTest, NullBufferRefusedBeforeSlotReferenceOrPathCopy) {
  uint8_t path_bytes[] = {4, 4, 8, 0, 'a', 0, 0, 0, 0x7f, 0xff, 4, 0};
  auto* path = reinterpret_cast<grub_efi_device_path_t*>(path_bytes);
  // Sizes of zero, below, at and well above the 64 bytes that the header check needs first. The
  // answer is the same for each, so the null buffer is noticed before the size is judged.
  for (grub_efi_uintn_t size : {0ul, 10ul, 64ul, 0x10000ul}) {
    // These calls go straight to load_image, so the error left by the previous round has to be
    // cleared here for the checks below to mean something.
    grub_errno = GRUB_ERR_NONE;
    EXPECT_EQ(loader_->load_image(0, grub_efi_image_handle, path, nullptr, size, &handle_),
              kInvalidParameter)
        << size;
    EXPECT_EQ(grub_errno, GRUB_ERR_BAD_OS);
    EXPECT_STREQ(grub_errmsg, "no image buffer given");
    EXPECT_EQ(View().source, nullptr);
    EXPECT_EQ(View().file_path, nullptr);
    EXPECT_EQ(module_.ref_count, 0);
    EXPECT_EQ(efi_sim_heap_live(), 0u);
    EXPECT_EQ(efi_sim_page_allocation_calls(), 0u);
  }
  // Unload finds nothing to unload, which confirms that the refused calls did not take the slot. A
  // refused image with a real buffer would have taken it.
  EXPECT_EQ(Unload(), kLoadError);
  EXPECT_STREQ(grub_errmsg, "image not loaded");

  // With an image loaded, the refusal leaves that image alone.
  std::vector<uint8_t> image = PeBuilder::Basic().Build();
  ASSERT_EQ(Load(image, path), GRUB_EFI_SUCCESS);
  efiexec_view before = View();
  EXPECT_EQ(loader_->load_image(0, grub_efi_image_handle, path, nullptr, 64, &handle_),
            kInvalidParameter);
  EXPECT_EQ(View().source, image.data());
  // The same pointer as before, so the loaded image's path was neither replaced nor copied again.
  EXPECT_EQ(View().file_path, before.file_path);
  EXPECT_EQ(module_.ref_count, 1);
  // The one live heap block is the copy of the path. It goes away with the unload below.
  EXPECT_EQ(efi_sim_heap_live(), 1u);
  EXPECT_EQ(Unload(), GRUB_EFI_SUCCESS);
  EXPECT_EQ(module_.ref_count, 0);
  EXPECT_EQ(efi_sim_heap_live(), 0u);
}

TEST_F(EfiexecTest, NullHandlePointerRefusedBeforeSlotIsTaken) {
  std::vector<uint8_t> image = PeBuilder::Basic().Build();
  grub_errno = GRUB_ERR_NONE;
  EXPECT_EQ(loader_->load_image(0, grub_efi_image_handle, nullptr, image.data(), image.size(),
                                nullptr),
            kInvalidParameter);
  EXPECT_EQ(grub_errno, GRUB_ERR_BAD_OS);
  EXPECT_STREQ(grub_errmsg, "no image handle pointer given");
  EXPECT_EQ(View().source, nullptr);
  EXPECT_EQ(module_.ref_count, 0);
  EXPECT_EQ(efi_sim_page_allocation_calls(), 0u);
  // Succeeds without an unload in between, because the refused call left the slot free.
  EXPECT_EQ(Load(image), GRUB_EFI_SUCCESS);
}

// Many sections need room on the heap to be sorted; without it the load
// is out of resources, like running out of pages.
TEST_F(EfiexecTest, ManySectionsWithoutHeapAreOutOfResources) {
  PeBuilder b = PeBuilder::Basic();
  // The table has 41 headers, Basic's own section and 40 more, and 41 * 40 = 1640 bytes do not fit
  // in Basic's 0x400 bytes of headers.
  b.header_size = 0x1000;
  for (int i = 0; i < 40; i++) b.AddSection(0x2000, 0x1000, Words(0x100, i));
  std::vector<uint8_t> image = b.Build();
  efi_sim_set_heap_fail(1);
  EXPECT_EQ(Load(image), kOutOfResources);
  efi_sim_set_heap_fail(0);
  EXPECT_EQ(grub_errno, GRUB_ERR_NONE);
  EXPECT_EQ(Start(), kLoadError);
  EXPECT_EQ(Unload(), GRUB_EFI_SUCCESS);
  // The same image loads once the heap works, so the earlier failure was due to memory and left
  // nothing that gets in the way.
  EXPECT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
  // No path was given, so whatever the heap lent for the sorting has been returned by the time
  // load ends.
  EXPECT_EQ(efi_sim_heap_live(), 0u);
}

// Up to 32 sections are swept without the heap; the 33rd needs it.
TEST_F(EfiexecTest, HeapNeededFromTheThirtyThirdSection) {
  for (int count : {32, 33}) {
    PeBuilder b = PeBuilder::Basic();
    b.header_size = 0x1000;
    // Starts at 1 because Basic already has one section, which makes COUNT in all. Each lies 0x40
    // above the one before and is 0x800 long, so they overlap heavily.
    for (int i = 1; i < count; i++) b.AddSection(0x1000 + i * 0x40, 0x800, Words(0x100, i));
    std::vector<uint8_t> image = b.Build();
    efi_sim_set_heap_fail(1);
    EXPECT_EQ(Load(image), count <= 32 ? GRUB_EFI_SUCCESS : kOutOfResources) << count;
    efi_sim_set_heap_fail(0);
    if (count <= 32) {
      // Where the last section starts: for 32 sections, 0x1000 + 31 * 0x40 = 0x17C0. Its first
      // word is its seed, 31.
      grub_addr_t at = View().base + 0x1000 + (count - 1) * 0x40;
      EXPECT_EQ(Word64(at), uint64_t(count - 1)) << "the last section wins";
      // The last section has 0x100 bytes of data and a virtual size of 0x800. The zeros after the
      // data must also replace what earlier sections put there.
      EXPECT_EQ(*reinterpret_cast<const uint8_t*>(at + 0x100), 0) << count;
    }
    ASSERT_EQ(Unload(), GRUB_EFI_SUCCESS);
  }
}

// As many sections as the table can name, all 16 MiB at one address: the
// last one's bytes win. (That the image is written once, not once per
// section, is measured by bench/efiexec.)
TEST_F(EfiexecTest, SixtyFiveThousandSectionsAtOneAddressLastWins) {
  // Starts without Basic's section, so that the loop can use up the full 16-bit section count.
  PeBuilder b;
  // 0xFFFF headers of 40 bytes take 0x27FFD8 bytes. Rounded up with room for the headers before
  // them this gives 0x281000.
  b.header_size = 0x281000;  // the section table
  // Each section has two bytes of data. With an alignment of 0x200 the file would spend about 32
  // MiB on padding them.
  b.file_alignment = 2;
  b.entry = b.header_size;
  for (uint32_t i = 0; i < 0xFFFF; i++)
    b.AddSection(b.header_size, 16 << 20, {uint8_t(i), uint8_t(i >> 8)});
  std::vector<uint8_t> image = b.Build();
  ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(View().base);
  ASSERT_TRUE(std::equal(image.begin(), image.begin() + b.header_size, base));
  // The last index is 0xFFFE, stored low byte first. The section before it would have left 0xFD
  // here.
  EXPECT_EQ(base[b.header_size], 0xFE);
  EXPECT_EQ(base[b.header_size + 1], 0xFF);
  const uint8_t* end = base + View().image_size;
  // Behind the two data bytes the whole 16 MiB must be zero, up to the end of the image.
  EXPECT_EQ(std::find_if(base + b.header_size + 2, end, [](uint8_t c) { return c != 0; }), end);
}

TEST_F(EfiexecTest, SizeChecksDecidedBeforeAnyPageIsAskedFor) {
  const std::function<std::vector<uint8_t>()> images[] = {
      [] { return Patched([](auto& i) { PutLe32(i, kOh + 0x38, 0); }); },
      [] { return Patched([](auto& i) { PutLe32(i, kOh + 0x38, 0x200); }); },
      [] { return Built([](auto& b) { b.section_alignment = 0x3000; }); },
  };
  for (const auto& make : images) {
    std::vector<uint8_t> image = make();
    EXPECT_EQ(Load(image), kLoadError);
    // The call counter is not reset between rounds, so zero here covers the earlier images as
    // well.
    EXPECT_EQ(efi_sim_page_allocation_calls(), 0u) << grub_errmsg;
    EXPECT_EQ(View().pages, 0u);
    ASSERT_EQ(Unload(), GRUB_EFI_SUCCESS);
  }
}

// Every relocation type at the same place, once with the table in a
// section's raw data (the loader applies it while copying) and once with
// the same table in the headers (it copies, then walks the placed image).
// The same pages come back for both loads, so the images must be equal.
std::vector<uint8_t> OneFixupImage(int type, bool table_in_headers) {
  PeBuilder b = PeBuilder::Basic();
  // Far above 4 GiB while the loader asks for pages below it, so the delta has bits set in its
  // upper half. A fixup done with a 32-bit delta would then give a wrong DIR64 result.
  b.image_base = 0x123456789A0000ULL;
  std::vector<uint8_t> data(0x1000, 0);
  PutLe64(data, 0x10, 0x1122334455667788ULL);
  b.AddSection(0x2000, 0x1000, data);
  b.AddRelocations(0x3000, {{0x2000, {static_cast<uint16_t>(type << 12 | 0x10)}}});
  // Points the directory at the headers, which end at 0x400. The section with the table stays in
  // the file, so apart from the headers the two variants have the same contents.
  if (table_in_headers) b.reloc_rva = 0x300;
  std::vector<uint8_t> image = b.Build();
  if (table_in_headers) {
    // File offset of the third section's data, read from its header: index 2 after Basic's section
    // and the data section. The two low bytes are enough as long as the offset stays below 64 KiB,
    // which it does for these small sections.
    uint32_t raw = image[b.SectionTableOffset() + 2 * 40 + 0x14] |
                   image[b.SectionTableOffset() + 2 * 40 + 0x15] << 8;
    std::copy_n(image.begin() + raw, b.reloc_size, image.begin() + 0x300);
  }
  return image;
}

TEST_F(EfiexecTest, EveryRelocationTypeGivesTheSameImageWhileCopyingOrAfter) {
  // Makes both loads of a type get the same pages. The fixed-up bytes depend on the base, so at
  // different bases the two images could not be compared byte by byte.
  efi_sim_set_page_recycle(1);
  for (int type = 0; type < 16; type++) {
    bool allowed = type == 0 || type == 1 || type == 2 || type == 3 || type == 10;
    std::vector<uint8_t> loaded[2];
    grub_addr_t bases[2] = {};
    for (bool in_headers : {false, true}) {
      std::vector<uint8_t> image = OneFixupImage(type, in_headers);
      SCOPED_TRACE("type " + std::to_string(type) + (in_headers ? ", table in headers" : ""));
      grub_efi_status_t status = Load(image);
      if (!allowed) {
        EXPECT_EQ(status, kLoadError);
        EXPECT_EQ(std::string(grub_errmsg),
                  "unsupported relocation type " + std::to_string(type) +
                      (in_headers ? ", rva 0x00000308\n" : ", rva 0x00003008\n"));
      } else {
        ASSERT_EQ(status, GRUB_EFI_SUCCESS) << grub_errmsg;
        efiexec_view v = View();
        const uint8_t* base = reinterpret_cast<const uint8_t*>(v.base);
        // Leaves out the headers, the first 0x400 bytes, because they differ between the variants
        // in the directory's address and the copied table.
        loaded[in_headers].assign(base + 0x400, base + v.image_size);
        bases[in_headers] = v.base;
        // Unsigned, so a base below the preferred one gives a delta modulo 2^64, and adding it
        // still gives the right result.
        uint64_t delta = v.base - 0x123456789A0000ULL, word = 0x1122334455667788ULL;
        uint64_t high48 = ~0xFFFFull, high32 = ~0xFFFFFFFFull, expected = word;
        // HIGH adds the delta's bits 16 to 31 to a 16-bit field, LOW its bits 0 to 15. A carry out
        // of the field is dropped, so the other 48 bits of the word must stay as they were.
        // HIGHLOW does the same with 32 bits.
        if (type == 1) expected = (word & high48) | ((word + (delta >> 16)) & 0xFFFF);
        if (type == 2) expected = (word & high48) | ((word + delta) & 0xFFFF);
        if (type == 3) expected = (word & high32) | ((word + delta) & 0xFFFFFFFF);
        if (type == 10) expected = word + delta;
        EXPECT_EQ(Word64(v.base + 0x2010), expected);
      }
      ASSERT_EQ(Unload(), GRUB_EFI_SUCCESS);
    }
    if (allowed) {
      ASSERT_EQ(bases[0], bases[1]);
      EXPECT_EQ(loaded[0], loaded[1]) << "type " << type;
    }
  }
}

// Bytes of the image that neither the headers nor a section's raw data
// cover are zero, never what the pages held before.
struct Coverage {
  const char* name;
  bool relocations;  // a table in the last section: applied while copying
  bool overlap;      // overlapping sections: copied in table order
};

class StaleMemoryTest : public EfiexecTest, public ::testing::WithParamInterface<Coverage> {};

// Builds the expected image by hand, fills the pages with 0xEE through an earlier image, and then
// loads the one under test into them. A byte the loader forgot to clear shows up as 0xEE.
TEST_P(StaleMemoryTest, UncoveredBytesAreZero) {
  PeBuilder b;
  b.header_size = 0x400;
  b.entry = 0x1000;
  b.AddSection(0x1000, 0x800, std::vector<uint8_t>(0x200, 0x11));
  b.AddSection(0x3000, 0x100, std::vector<uint8_t>(0x100, 0x22));
  // Lies over the second half of the section at 0x3000. Its data covers 0x3080 to 0x30BF; from
  // 0x30C0 its zeros must replace the 0x22 bytes below.
  if (GetParam().overlap) b.AddSection(0x3080, 0x100, std::vector<uint8_t>(0x40, 0x33));
  // The single entry is ABSOLUTE and changes nothing. The table selects the way of copying, and
  // the expected bytes need no fixups.
  if (GetParam().relocations) b.AddRelocations(0x4000, {{0x3000, {0x0000}}});
  // Reaches beyond the last section, so the end of the image is uncovered too, like the gap from
  // 0x1800 to 0x3000.
  b.image_size = 0x6000;
  std::vector<uint8_t> image = b.Build();

  std::vector<uint8_t> expected(0x6000, 0);
  std::copy_n(image.begin(), 0x400, expected.begin());
  for (const PeSection& s : b.sections) {
    // Clearing first and copying second matters for overlaps: the zeros of a later section win
    // over the data of an earlier one.
    std::fill_n(expected.begin() + s.virtual_address, s.virtual_size, 0);
    std::copy(s.data.begin(), s.data.end(), expected.begin() + s.virtual_address);
  }

  // Pages that held an earlier image come back as they were left.
  efi_sim_set_page_recycle(1);
  PeBuilder e;
  // Ends at 0x6000 like the image under test, so both need the same number of pages and 0xEE
  // covers everything from 0x1000 up.
  e.AddSection(0x1000, 0x5000, std::vector<uint8_t>(0x5000, 0xEE));
  std::vector<uint8_t> earlier = e.Build();
  ASSERT_EQ(Load(earlier), GRUB_EFI_SUCCESS);
  ASSERT_EQ(Unload(), GRUB_EFI_SUCCESS);
  efi_sim_set_page_fill(0);

  ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(View().base);
  for (size_t i = 0; i < expected.size(); i++)
    ASSERT_EQ(base[i], expected[i]) << "at image offset 0x" << std::hex << i;
}

INSTANTIATE_TEST_SUITE_P(Layouts, StaleMemoryTest,
                         ::testing::Values(Coverage{"copied", false, false},
                                           Coverage{"relocated_while_copying", true, false},
                                           Coverage{"overlapping_sections", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EfiexecTest, LoadsPe32PlusImage) {
  PeBuilder b = PeBuilder::Basic();
  std::vector<uint8_t> data(0x300, 0x11);
  b.AddSection(0x2000, 0x2000, data);  // virtual size beyond raw data: zeros
  // Not the start of the section, so an entry computed from the section's address alone would be
  // noticed.
  b.entry = 0x1010;
  std::vector<uint8_t> image = b.Build();
  uint8_t path_bytes[] = {4, 4, 8, 0, 'a', 0, 0, 0, 0x7f, 0xff, 4, 0};
  auto* path = reinterpret_cast<grub_efi_device_path_t*>(path_bytes);

  ASSERT_EQ(Load(image, path), GRUB_EFI_SUCCESS);
  // The handle given back is GRUB's own image handle; the loader does not create a new one.
  EXPECT_EQ(handle_, grub_efi_image_handle);
  EXPECT_EQ(grub_errno, GRUB_ERR_NONE);
  efiexec_view v = View();
  EXPECT_EQ(v.source, image.data());
  EXPECT_EQ(v.source_size, image.size());
  EXPECT_EQ(v.machine, 0x8664);
  EXPECT_EQ(v.section_count, 2);
  EXPECT_EQ(v.preferred_base, 0x140000000ULL);
  EXPECT_EQ(v.image_size, 0x4000u);
  EXPECT_EQ(v.header_size, 0x400u);
  // 0x4000 bytes are 4 pages, with none added for alignment, and so the base is the first
  // allocated page.
  EXPECT_EQ(v.page_count, 4u);
  EXPECT_EQ(v.base, v.pages);
  EXPECT_EQ(v.entry, v.base + 0x1010);
  EXPECT_EQ(v.reloc_dir, nullptr);
  EXPECT_EQ(module_.ref_count, 1);

  // GRUB's own copy of the path, not the caller's.
  ASSERT_NE(v.file_path, nullptr);
  EXPECT_NE(static_cast<const void*>(v.file_path), static_cast<const void*>(path_bytes));
  EXPECT_EQ(memcmp(v.file_path, path_bytes, sizeof path_bytes), 0);

  const efi_sim_page_request* r = efi_sim_last_page_request();
  // The highest address allowed for the pages, which keeps the image below 4 GiB.
  EXPECT_EQ(r->address, 0xFFFFFFFFu);
  EXPECT_EQ(r->pages, 4u);
  EXPECT_EQ(r->alloctype, GRUB_EFI_ALLOCATE_MAX_ADDRESS);
  EXPECT_EQ(r->memtype, GRUB_EFI_LOADER_CODE);

  const uint8_t* base = reinterpret_cast<const uint8_t*>(v.base);
  EXPECT_EQ(memcmp(base, image.data(), 0x400), 0);
  EXPECT_EQ(base[0x1000], 0xC3);
  EXPECT_EQ(base[0x1FFF], 0xC3);
  EXPECT_EQ(base[0x2000], 0x11);
  EXPECT_EQ(base[0x22FF], 0x11);
  for (size_t i = 0x2300; i < 0x4000; i++) ASSERT_EQ(base[i], 0) << i;
  ExpectNothingWrittenOutsideImage();

  // The exact list also fixes the order of the stages: headers are checked, then sections placed,
  // then relocations looked for.
  EXPECT_EQ(DebugTexts(), (std::vector<std::string>{"PE-COFF header checked\n", "sections loaded\n",
                                                    "no relocations\n"}));
  const struct efi_sim_debug_line* line = efi_sim_debug_line(0);
  EXPECT_STREQ(line->file, "loader/efi/efiexec");
  EXPECT_STREQ(line->condition, "linux");
  EXPECT_GT(line->line, 0);

  EXPECT_EQ(Unload(), GRUB_EFI_SUCCESS);
  // Unload has to clear the state as well as free the memory, since a later load or start decides
  // by it whether an image is there.
  v = View();
  EXPECT_EQ(v.source, nullptr);
  EXPECT_EQ(v.file_path, nullptr);
  EXPECT_EQ(v.pages, 0u);
  EXPECT_EQ(v.base, 0u);
  EXPECT_EQ(v.entry, 0u);
  EXPECT_EQ(v.image_size, 0u);
  EXPECT_EQ(module_.ref_count, 0);
  EXPECT_EQ(efi_sim_page_allocations(), 0u);
  EXPECT_EQ(efi_sim_heap_live(), 0u);
}

// One section alignment and the placement it must lead to. Pages come aligned to 4 KiB, so a
// larger alignment A needs A / 4 KiB - 1 spare pages to move the base up to a multiple of A: 15
// for 0x10000, 511 for 0x200000. Smaller alignments, and zero, need none.
struct Placement {
  uint32_t section_alignment;
  uint32_t alignment;    // the base's alignment
  uint32_t extra_pages;  // beyond SizeOfImage / 4 KiB
};

class PlacementTest : public EfiexecTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(PlacementTest, BaseAlignmentAndPageCount) {
  PeBuilder b = PeBuilder::Basic();
  b.section_alignment = GetParam().section_alignment;
  b.image_size = 0x3000;
  std::vector<uint8_t> image = b.Build();
  ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
  efiexec_view v = View();
  EXPECT_EQ(v.base % GetParam().alignment, 0u);
  // The base may lie above the first page once it is rounded up. Unload therefore depends on
  // pages, not base, being kept as the start of the allocation.
  EXPECT_GE(v.base, v.pages);
  EXPECT_EQ(v.page_count, 3 + GetParam().extra_pages);
  // Even after rounding up, the end of the image must lie within the allocated pages. With 0x10000
  // these are 3 + 15 = 18 pages.
  EXPECT_LE(v.base + v.image_size, v.pages + size_t{v.page_count} * 0x1000);
  EXPECT_EQ(v.entry, v.base + 0x1000);
  ExpectNothingWrittenOutsideImage();
}

INSTANTIATE_TEST_SUITE_P(Alignments, PlacementTest,
                         ::testing::Values(Placement{0x200, 0x1000, 0}, Placement{0, 0x1000, 0},
                                           Placement{0x1000, 0x1000, 0},
                                           Placement{0x10000, 0x10000, 15},
                                           Placement{0x200000, 0x200000, 511}));

TEST_F(EfiexecTest, Pe32ImageUsesItsThirtyTwoBitImageBase) {
  PeBuilder b = PeBuilder::Basic();
  // In PE32 the image base is 4 bytes at another offset and the directories start 16 bytes earlier
  // than in PE32+, so this also exercises the second header layout.
  b.pe32 = true;
  b.image_base = 0x00400000;
  std::vector<uint8_t> data(0x1000, 0);
  PutLe32(data, 0x10, 0x00401234);  // HIGHLOW target
  b.AddSection(0x2000, 0x1000, data);
  b.AddRelocations(0x3000, {{0x2000, {0x3010}}});
  std::vector<uint8_t> image = b.Build();
  ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
  efiexec_view v = View();
  EXPECT_EQ(v.preferred_base, 0x00400000u);
  uint32_t word;
  memcpy(&word, reinterpret_cast<const void*>(v.base + 0x2010), 4);
  // The linked address 0x00401234 is 0x1234 above the preferred base, and must be as far above the
  // real one.
  EXPECT_EQ(word, static_cast<uint32_t>(v.base + 0x1234));
  EXPECT_EQ(DebugTexts().back(), "image relocated\n");
}

TEST_F(EfiexecTest, AppliesEachRelocationTypeWithTheDelta) {
  PeBuilder b = PeBuilder::Basic();
  b.image_base = 0x123456789A0000ULL;
  std::vector<uint8_t> data(0x1000, 0);
  PutLe16(data, 0x00, 0x1111);                  // HIGH
  PutLe16(data, 0x10, 0x2222);                  // LOW
  PutLe32(data, 0x20, 0x33333333);              // HIGHLOW
  PutLe64(data, 0x30, 0x4444444444444444ULL);   // DIR64
  PutLe64(data, 0x40, 0x5555555555555555ULL);   // untouched (ABSOLUTE at its offset)
  PutLe64(data, 0xFF8, 0x6666666666666666ULL);  // DIR64 at the end of the page
  b.AddSection(0x2000, 0x1000, data);
  // One entry for each value above, in the same order, with the type in the top digit: 0x3020 is
  // HIGHLOW at offset 0x20. The last one, 0xAFF8, ends exactly at the end of its page.
  b.AddRelocations(0x3000, {{0x2000, {0x1000, 0x2010, 0x3020, 0xA030, 0x0040, 0xAFF8}}});
  std::vector<uint8_t> image = b.Build();
  ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
  efiexec_view v = View();
  uint64_t delta = v.base - b.image_base;
  // Reads N bytes at OFF in the data section, extended with zeros, so each field is compared at
  // its own width and a lost carry is as expected.
  auto at = [&](size_t off, size_t n) {
    uint64_t x = 0;
    memcpy(&x, reinterpret_cast<const void*>(v.base + 0x2000 + off), n);
    return x;
  };
  EXPECT_EQ(at(0x00, 2), static_cast<uint16_t>(0x1111 + (delta >> 16)));
  EXPECT_EQ(at(0x10, 2), static_cast<uint16_t>(0x2222 + delta));
  EXPECT_EQ(at(0x20, 4), static_cast<uint32_t>(0x33333333 + delta));
  EXPECT_EQ(at(0x30, 8), 0x4444444444444444ULL + delta);
  EXPECT_EQ(at(0x40, 8), 0x5555555555555555ULL);
  EXPECT_EQ(at(0xFF8, 8), 0x6666666666666666ULL + delta);
  ExpectNothingWrittenOutsideImage();
}

TEST_F(EfiexecTest, WithoutRelocationDirectoryImageStaysAsLinked) {
  // Two ways to have no relocations. With 16 directories the entry exists but its size is zero.
  // With 5 the list ends at index 4, just before the relocation directory at index 5, and whatever
  // follows must not be taken for it.
  for (uint32_t dir_count : {16u, 5u}) {
    PeBuilder b = PeBuilder::Basic();
    std::vector<uint8_t> data(0x1000, 0);
    // An address that a fixup would change, so a relocation applied by mistake is seen.
    PutLe64(data, 0, 0x140002000ULL);
    b.AddSection(0x2000, 0x1000, data);
    b.AddRelocations(0x3000, {{0x2000, {0xA000}}});
    b.dir_count = dir_count;
    if (dir_count == 16) b.reloc_size = 0;
    std::vector<uint8_t> image = b.Build();
    ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
    uint64_t word;
    memcpy(&word, reinterpret_cast<const void*>(View().base + 0x2000), 8);
    EXPECT_EQ(word, 0x140002000ULL) << dir_count;
    EXPECT_EQ(View().reloc_dir, nullptr);
    EXPECT_EQ(DebugTexts().back(), "no relocations\n");
    ASSERT_EQ(Unload(), GRUB_EFI_SUCCESS);
  }
}

// A relocation table that ends with the image's last byte is inside it, on the path that
// relocates while copying and on the plain one that overlapping sections take.
TEST_F(EfiexecTest, RelocationTableEndingAtImageEndIsApplied) {
  for (bool overlapping : {false, true}) {
    SCOPED_TRACE(overlapping);
    PeBuilder b = PeBuilder::Basic();
    b.AddSection(0x2000, 0x1000, std::vector<uint8_t>(0x1000, 0));
    if (overlapping) b.AddSection(0x2800, 0x100, std::vector<uint8_t>(0x100, 0));
    b.AddRelocations(0x5000, {{0x2000, {0xA008}}});
    b.image_size = 0x5000 + b.reloc_size;
    std::vector<uint8_t> image = b.Build();
    ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
    EXPECT_EQ(Word64(View().base + 0x2008), View().base - b.image_base);
    ExpectNothingWrittenOutsideImage();
    ASSERT_EQ(Unload(), GRUB_EFI_SUCCESS);
  }
}

TEST_F(EfiexecTest, OverlappingSectionsLaterOneWins) {
  PeBuilder b = PeBuilder::Basic();
  std::vector<uint8_t> first(0x2000, 0x11), second(0x800, 0x22);
  PutLe64(first, 0x10, 0x140002010ULL);
  // Overwrites the first section's bytes at 0x3010. The fixup there must apply to this value, and
  // just once, to give base + 0x3010.
  PutLe64(second, 0x10, 0x140003010ULL);
  b.AddSection(0x2000, 0x2000, first);
  b.AddSection(0x3000, 0x1000, second);  // inside the first; zeros after its data
  b.AddRelocations(0x5000, {{0x2000, {0xA010}}, {0x3000, {0xA010}}});
  std::vector<uint8_t> image = b.Build();
  ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
  grub_addr_t base = View().base;
  EXPECT_EQ(Word64(base + 0x2010), base + 0x2010);
  EXPECT_EQ(Word64(base + 0x3010), base + 0x3010);
  EXPECT_EQ(*reinterpret_cast<const uint8_t*>(base + 0x2FFF), 0x11);
  EXPECT_EQ(*reinterpret_cast<const uint8_t*>(base + 0x3000), 0x22);
  // The second section's data ends at 0x3800, but its virtual size goes on to 0x4000. Those zeros
  // must hide the 0x11 bytes of the first section.
  EXPECT_EQ(*reinterpret_cast<const uint8_t*>(base + 0x3800), 0);
  EXPECT_EQ(*reinterpret_cast<const uint8_t*>(base + 0x3FFF), 0);
  ExpectNothingWrittenOutsideImage();
}

// The image as the plain rules build it from FILE at BASE: zeros, the
// headers, each section in table order (zeros for its virtual size, then
// its raw data), then each fixup read from the table as it stands in the
// image.  Only for images that load.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened first because a value of 0x80 or more shifted by 24 does not fit in an
  // int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

// The reference that LayoutTest compares the loader with. It reads offsets and sizes straight from
// FILE without checking them, so an image the loader would refuse could make it run outside its
// buffers.
std::vector<uint8_t> PlainImage(const std::vector<uint8_t>& file, uint64_t base) {
  // The field at 0x3C holds the offset of the PE signature. The optional header comes 4 bytes of
  // signature and 20 of file header later.
  const size_t oh = Le32(file, 0x3C) + 0x18;
  const bool pe32 = (file[oh] | file[oh + 1] << 8) == 0x10B;
  // PE32 stores 4 bytes of image base at 0x1C. PE32+ stores 8 at 0x18, read here as two halves.
  const uint64_t preferred =
      pe32 ? Le32(file, oh + 0x1C) : Le32(file, oh + 0x18) | uint64_t{Le32(file, oh + 0x1C)} << 32;
  const uint32_t dir_count = Le32(file, oh + (pe32 ? 0x5C : 0x6C));
  const size_t dirs = oh + (pe32 ? 0x60 : 0x70);
  // Finds the section table behind the last directory entry, 8 bytes each. This holds for files
  // whose optional header ends with the directories.
  const size_t table = dirs + 8 * dir_count;
  const uint16_t count = file[oh - 0x18 + 6] | file[oh - 0x18 + 7] << 8;
  std::vector<uint8_t> out(Le32(file, oh + 0x38), 0);
  std::copy_n(file.begin(), Le32(file, oh + 0x3C), out.begin());
  for (size_t i = 0; i < count; i++) {
    size_t sh = table + 40 * i;
    uint32_t vsize = Le32(file, sh + 8), va = Le32(file, sh + 12);
    uint32_t raw_size = Le32(file, sh + 16), raw = Le32(file, sh + 20);
    // Zeros before data, section by section. Clearing everything once at the start would not do,
    // since a later section's zeros must cover an earlier one's data.
    std::fill_n(out.begin() + va, vsize, 0);
    std::copy_n(file.begin() + raw, raw_size, out.begin() + va);
  }
  // The relocation directory has index 5, so it exists from a count of 6. Its entry is at 5 * 8 =
  // 40 bytes into the list.
  if (dir_count <= 5) return out;
  const uint64_t delta = base - preferred;
  uint64_t rva = Le32(file, dirs + 40), end = rva + Le32(file, dirs + 44);
  while (rva < end) {
    // Read from the image being built, not from FILE, so a fixup that hits the table itself
    // affects the entries after it.
    uint32_t page = Le32(out, rva), block = Le32(out, rva + 4);
    // A block of 8 bytes is just a header and has no entries; the loop then does nothing and the
    // walk moves on.
    for (uint64_t e = rva + 8; e + 2 <= rva + block; e += 2) {
      uint16_t value = out[e] | out[e + 1] << 8;
      uint8_t* p = out.data() + page + (value & 0xFFF);
      // Cleared so that reading 2 or 4 bytes fills the low end of X on a little-endian host.
      // Writing back the same number of bytes drops the carry.
      uint64_t x = 0;
      switch (value >> 12) {
        case 1:
        case 2:
          memcpy(&x, p, 2);
          x += (value >> 12) == 1 ? delta >> 16 : delta;
          memcpy(p, &x, 2);
          break;
        case 3:
          memcpy(&x, p, 4);
          x += delta;
          memcpy(p, &x, 4);
          break;
        case 10:
          memcpy(&x, p, 8);
          x += delta;
          memcpy(p, &x, 8);
          break;
      }
    }
    // Ends because a block is at least 8 bytes long in an image that loads. A size of zero would
    // repeat the same block forever.
    rva += block;
  }
  return out;
}

// An image that must load. LayoutTest compares it byte by byte with what PlainImage makes of the
// same file, so a new case needs no expected bytes of its own. The name becomes part of the test's
// name, as in Refusal.
struct Layout {
  const char* name;
  std::function<std::vector<uint8_t>()> image;
};

const Layout kLayouts[] = {
    // The data after the table ends the image, so its last page's fixups
    // are applied once everything is copied.
    {"table_below_a_later_section_with_fixups_in_its_last_page",
     [] {
       PeBuilder b = PeBuilder::Basic();
       // The last fixup writes 0x3FF8 to 0x3FFF and so ends exactly with the image. This is the
       // accepted neighbour of the refused entry 0xAFFC.
       b.AddRelocations(0x2000, {{0x1000, {0xA010}}, {0x3000, {0xA010, 0x3800, 0xAFF8}}});
       b.AddSection(0x3000, 0x1000, Words(0x1000, 0x140003000ULL));
       return b.Build();
     }},
    {"later_section_at_a_lower_address_wins_where_they_overlap",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.AddSection(0x3000, 0x1000, Words(0x1000, 0x140003000ULL));
       b.AddSection(0x2000, 0x1800, Words(0x1800, 0x150002000ULL));
       // The second section covers 0x2000 to 0x37FF. The fixups hit the last word of the overlap
       // (0x37F8), a word that only the first section supplies (0x3900), and one across the page
       // boundary at 0x2FFC.
       b.AddRelocations(0x5000, {{0x2000, {0xA010, 0xAFFC}}, {0x3000, {0xA010, 0xA7F8, 0xA900}}});
       return b.Build();
     }},
    {"later_section_at_the_same_address_wins",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.AddSection(0x2000, 0x2000, Words(0x2000, 0x140002000ULL));
       // Half as much data as the section below it, with the same virtual size. From 0x3000 on its
       // zeros win, so the fixup at 0x3010 adds the delta to zero.
       b.AddSection(0x2000, 0x2000, Words(0x1000, 0x150002000ULL));
       b.AddRelocations(0x5000, {{0x2000, {0xA010, 0xAFFC}}, {0x3000, {0xA010}}});
       return b.Build();
     }},
    {"last_block_only_its_header",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.AddSection(0x2000, 0x1000, Words(0x1000, 0x140002000ULL));
       // The second block is 8 bytes long and ends exactly where the table does. A walk that
       // expects at least one entry would read past the end.
       b.AddRelocations(0x3000, {{0x2000, {0xA010, 0x3020}}, {0x2000, {}}});
       return b.Build();
     }},
    // More sections than the loader keeps track of without the heap,
    // each overlapping the next, some reaching past their raw data.
    {"forty_overlapping_sections_later_ones_win",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.header_size = 0x1000;  // room for the section table
       for (uint32_t i = 0; i < 40; i++) {
         // Spreads the starts over 0x2000 to 0x5500 in no sorted order, so table order and address
         // order differ.
         uint32_t va = 0x2000 + (i % 7) * 0x380 + (i % 3) * 0x1000;
         // The data is at most 0x700 bytes and the virtual size at least 0x800, so each section
         // ends in zeros that may cover earlier data. The seed puts the section's number in the
         // upper half of its words.
         b.AddSection(va, 0x1400 - (i % 5) * 0x300, Words(0x200 * (i % 4) + 0x100, uint64_t{i} << 40));
       }
       // Section 20 starts at 0x5500 and is 0x1400 long, so its zeros reach over the table at
       // 0x6000. The table survives because its section comes last.
       b.AddRelocations(0x6000, {{0x2000, {0xA010, 0xAFFC}}, {0x3000, {0xA800, 0x3F00}}});
       return b.Build();
     }},
    // One byte of zeros and one byte of data (no virtual size), each
    // later than the section under it.
    {"one_byte_sections_over_a_larger_one",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.AddSection(0x2000, 0x1000, Words(0x1000, 0x140002000ULL));
       b.AddSection(0x2010, 1, {});
       b.AddSection(0x2101, 0, {0x5A});
       b.AddRelocations(0x3000, {{0x2000, {0xA020}}});
       return b.Build();
     }},
    // A block near the table whose second entry (LOW) moves the next
    // block's page: with a delta whose low 16 bits are 0x1000 that block
    // fixes 0x3010, not 0x2010.  Every entry of such a block must be looked
    // at before the table is taken as one that no fixup changes.
    {"second_entry_of_a_block_changes_the_table",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.section_alignment = 0x10000;
       b.image_base = 0x14000F000ULL;
       b.AddSection(0x2000, 0x2000, Words(0x2000, 0x140002000ULL));
       b.AddRelocations(0x5000, {{0x4800, {0xA000, 0x280C}}, {0x2000, {0xA010}}});
       return b.Build();
     }},
    // Fixups of every type at odd offsets, applied while copying.
    {"fixups_at_odd_offsets_while_copying",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.AddSection(0x2000, 0x1000, Words(0x1000, 0x140002000ULL));
       b.AddRelocations(0x3000, {{0x2000, {0xA011, 0x3023, 0x2035, 0x1047, 0xAFF7}}});
       return b.Build();
     }},
    {"last_block_only_its_header_table_in_headers",
     [] {
       PeBuilder b = PeBuilder::Basic();
       b.AddSection(0x2000, 0x1000, Words(0x1000, 0x140002000ULL));
       // The page 0xFFFFF000 lies far outside the image, but the block has no entries and so no
       // target. The loader must accept it.
       b.AddRelocations(0x3000, {{0x2000, {0xA010, 0x3020}}, {0xFFFFF000, {}}});
       return TableInHeaders(b);
     }},
};

class LayoutTest : public EfiexecTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(LayoutTest, LoadsAsThePlainRulesBuildIt) {
  std::vector<uint8_t> image = GetParam().image();
  ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
  efiexec_view v = View();
  std::vector<uint8_t> expected = PlainImage(image, v.base);
  ASSERT_EQ(expected.size(), v.image_size);
  // At the preferred base the delta would be zero and a missed fixup could not be told from an
  // applied one.
  ASSERT_NE(v.base, 0x140000000ULL) << "no delta, nothing relocated";
  const uint8_t* base = reinterpret_cast<const uint8_t*>(v.base);
  for (size_t i = 0; i < expected.size(); i++)
    ASSERT_EQ(base[i], expected[i]) << "at image offset 0x" << std::hex << i;
  ExpectNothingWrittenOutsideImage();
  EXPECT_EQ(DebugTexts().back(), "image relocated\n");
}

INSTANTIATE_TEST_SUITE_P(Images, LayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EfiexecTest, RelocationTableInsideHeaders) {
  PeBuilder b = PeBuilder::Basic();
  std::vector<uint8_t> data(0x1000, 0);
  PutLe64(data, 0x18, 0x140002018ULL);
  b.AddSection(0x2000, 0x1000, data);
  b.reloc_rva = 0x300;
  // 8 bytes of block header and two entries, the same size as written into the block below.
  b.reloc_size = 12;
  std::vector<uint8_t> image = b.Build();
  PutLe32(image, 0x300, 0x2000);
  PutLe32(image, 0x304, 12);
  PutLe16(image, 0x308, 0xA018);
  ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
  EXPECT_EQ(Word64(View().base + 0x2018), View().base + 0x2018);
}

// The check of a table before it is applied while copying refuses quietly:
// a table that an earlier fixup makes sound loads with no error left.
TEST_F(EfiexecTest, TableRepairedByEarlierFixupLoadsWithoutError) {
  const struct {
    const char* name;
    uint64_t image_base;  // with a 64 KiB-aligned base: the delta's low 16 bits
    uint32_t delta_low;
    int64_t second_block_size;
  } cases[] = {
      // The second block says 0xF00E bytes until LOW adds 0x1000: then 14.
      {"block_size_too_large", 0x14000F000ULL, 0x1000, 0xF00E},
      // The second block says 10 bytes, leaving 4 that are no header,
      // until LOW adds 4: then 14, to the table's end.
      {"data_ends_inside_a_header", 0x14000FFFCULL, 4, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeBuilder b = PeBuilder::Basic();
    b.section_alignment = 0x10000;
    b.image_base = c.image_base;
    b.AddSection(0x2000, 0x1000, std::vector<uint8_t>(0x1000, 0));
    b.AddRelocations(0x5000, {{0x5000, {0x2010, 0x0000}},
                              {0x2000, {0xA010, 0x0000, 0x0000}, c.second_block_size}});
    std::vector<uint8_t> image = b.Build();
    ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
    EXPECT_EQ(grub_errno, GRUB_ERR_NONE);
    EXPECT_STREQ(grub_errmsg, "");
    ASSERT_EQ((View().base - b.image_base) & 0xFFFF, c.delta_low);
    EXPECT_EQ(Word64(View().base + 0x2010), View().base - b.image_base);
    ASSERT_EQ(Unload(), GRUB_EFI_SUCCESS);
  }
}

TEST_F(EfiexecTest, TableIsReadAsEarlierFixupsLeaveIt) {
  // A 64 KiB-aligned base and a preferred base ending in 0xF000 make the
  // delta's low 16 bits 0x1000.  The first fixup (LOW) adds that to an entry
  // of the second block, which turns it from ABSOLUTE into HIGH.
  PeBuilder b = PeBuilder::Basic();
  // Guarantees a base whose low 16 bits are zero, on which the delta worked out above depends.
  b.section_alignment = 0x10000;
  b.image_base = 0x14000F000ULL;
  std::vector<uint8_t> data(0x1000, 0);
  PutLe16(data, 0x10, 0x1234);
  b.AddSection(0x2000, 0x1000, data);
  // The first block takes 12 bytes, so the second starts at 0x500c and its first entry is at
  // 0x5014, the target of 0x2014. That entry is 0x0010 in the file and becomes 0x0010 + 0x1000 =
  // 0x1010, HIGH at 0x2010.
  b.AddRelocations(0x5000, {{0x5000, {0x2014, 0x0000}}, {0x2000, {0x0010, 0x0000}}});
  std::vector<uint8_t> image = b.Build();
  ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
  efiexec_view v = View();
  uint64_t delta = v.base - b.image_base;
  // Without this delta the entry would not change its type, and the checks below would test
  // nothing.
  ASSERT_EQ(delta & 0xFFFF, 0x1000u);
  uint16_t entry, word;
  memcpy(&entry, reinterpret_cast<const void*>(v.base + 0x5014), 2);
  memcpy(&word, reinterpret_cast<const void*>(v.base + 0x2010), 2);
  EXPECT_EQ(entry, 0x1010);
  // Still 0x1234 if the loader took the entry from the file, or read all entries before applying
  // the first.
  EXPECT_EQ(word, static_cast<uint16_t>(0x1234 + (delta >> 16)));
}

// A 192 KiB section with fixups of all four kinds in every page, DIR64
// ones straddling pages (and so the copy's chunks).  With 97 empty sections
// added the loader copies first and relocates after; both must agree.
constexpr uint32_t kBigVa = 0x2000, kBigSize = 0x30000;

// The word linked at offset AT of the big section. Words 8 bytes apart differ by 24, so each
// position has its own value. Both the builder and the check use it.
uint64_t BigWord(uint32_t at) { return 0x140000000ULL + kBigVa + at * 3ULL; }

std::vector<uint8_t> BigRelocatedImage(bool many_sections) {
  PeBuilder b;
  // The full table has 99 sections, 99 * 40 = 3960 bytes, and the headers can fill the space up to
  // the first section at 0x2000.
  b.header_size = 0x2000;
  b.entry = kBigVa;
  std::vector<uint8_t> data(kBigSize);
  for (uint32_t i = 0; i < kBigSize; i += 8) PutLe64(data, i, BigWord(i));
  std::vector<PeRelocBlock> blocks;
  for (uint32_t page = 0; page < kBigSize; page += 0x1000) {
    PeRelocBlock block{kBigVa + page, {}};
    // Fifteen DIR64 fixups per page, at 0x10, 0x110 and so on up to 0xE10, leaving the words after
    // them untouched for the check.
    for (uint32_t off = 0x10; off < 0xF00; off += 0x100)
      block.entries.push_back(static_cast<uint16_t>(0xA000 | off));
    block.entries.push_back(0x3000 | 0xF80);
    block.entries.push_back(0x1000 | 0xF90);
    block.entries.push_back(0x2000 | 0xFA0);
    // Writes 4 bytes on each side of the page boundary. The last page leaves it out, since there
    // the second half would fall on the relocation table that follows the section.
    if (page + 0x1000 < kBigSize) block.entries.push_back(0xA000 | 0xFFC);
    blocks.push_back(block);
  }
  b.AddSection(kBigVa, kBigSize, data);
  b.AddRelocations(kBigVa + kBigSize, blocks);
  if (many_sections)
    for (int i = 0; i < 97; i++) b.AddSection(kBigVa + kBigSize + 0x10000, 0, {});
  return b.Build();
}

// Returns void because the ASSERT macros leave the function they are in. A failure ends this check
// but not the calling test.
void ExpectBigImageRelocated(grub_addr_t base) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(base + kBigVa);
  uint64_t delta = base - 0x140000000ULL;
  for (uint32_t page = 0; page < kBigSize; page += 0x1000) {
    auto word = [&](uint32_t at, size_t n) {
      uint64_t x = 0;
      memcpy(&x, p + page + at, n);
      return x;
    };
    for (uint32_t off = 0x10; off < 0xF00; off += 0x100) {
      ASSERT_EQ(word(off, 8), BigWord(page + off) + delta) << page + off;
      // The word right after a fixup must be as linked, which would show a write that was too wide
      // or misplaced.
      ASSERT_EQ(word(off + 8, 8), BigWord(page + off + 8)) << "untouched " << page + off + 8;
    }
    ASSERT_EQ(word(0xF80, 4), static_cast<uint32_t>(BigWord(page + 0xF80) + delta));
    ASSERT_EQ(word(0xF90, 2), static_cast<uint16_t>(BigWord(page + 0xF90) + (delta >> 16)));
    ASSERT_EQ(word(0xFA0, 2), static_cast<uint16_t>(BigWord(page + 0xFA0) + delta));
    if (page + 0x1000 < kBigSize) {
      // The straddling DIR64 covers the high half of one word and the low
      // half of the next.
      uint64_t straddle = (BigWord(page + 0xFF8) >> 32) | (BigWord(page + 0x1000) << 32);
      ASSERT_EQ(word(0xFFC, 8), straddle + delta) << page;
    }
  }
}

TEST_F(EfiexecTest, ChunkedAndPlainRelocationAgree) {
  for (bool many_sections : {false, true}) {
    std::vector<uint8_t> image = BigRelocatedImage(many_sections);
    ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
    // Each load is checked against values computed for its own base, so the two agree without
    // needing the same pages.
    ExpectBigImageRelocated(View().base);
    ExpectNothingWrittenOutsideImage();
    EXPECT_EQ(DebugTexts().back(), "image relocated\n");
    ASSERT_EQ(Unload(), GRUB_EFI_SUCCESS);
  }
}

TEST_F(EfiexecTest, SecondLoadRefusedUntilUnload) {
  std::vector<uint8_t> first = PeBuilder::Basic().Build();
  std::vector<uint8_t> second = PeBuilder::Basic().Build();
  ASSERT_EQ(Load(first), GRUB_EFI_SUCCESS);
  efiexec_view before = View();
  // The slot is looked at before the new image replaces anything: source, base and reference count
  // below still belong to the first.
  EXPECT_EQ(Load(second), kLoadError);
  EXPECT_EQ(grub_errno, GRUB_ERR_BAD_OS);
  EXPECT_STREQ(grub_errmsg, "cannot load multiple images");
  EXPECT_EQ(View().source, first.data());
  EXPECT_EQ(View().base, before.base);
  EXPECT_EQ(module_.ref_count, 1);
  ASSERT_EQ(Unload(), GRUB_EFI_SUCCESS);
  EXPECT_EQ(Load(second), GRUB_EFI_SUCCESS);
  EXPECT_EQ(View().source, second.data());
}

TEST_F(EfiexecTest, StartAndUnloadWithoutImage) {
  EXPECT_EQ(Start(), kLoadError);
  EXPECT_EQ(grub_errno, GRUB_ERR_BAD_OS);
  EXPECT_STREQ(grub_errmsg, "image not loaded");
  // Refused rather than ignored, so the reference count cannot fall below zero through an unload
  // too many.
  EXPECT_EQ(Unload(), kLoadError);
  EXPECT_STREQ(grub_errmsg, "image not loaded");
  EXPECT_EQ(module_.ref_count, 0);
}

TEST_F(EfiexecTest, OnlyLowThirtyTwoBitsOfTheSizeCount) {
  std::vector<uint8_t> image = PeBuilder::Basic().Build();
  grub_errno = GRUB_ERR_NONE;
  // 4 GiB + 10 bytes is a 10-byte buffer to the loader, which never reads
  // past what it was told.
  EXPECT_EQ(loader_->load_image(0, nullptr, nullptr, image.data(), (grub_efi_uintn_t{1} << 32) + 10,
                                &handle_),
            kLoadError);
  // Ten bytes are fewer than the 64 needed for the first header, although the buffer really holds
  // a complete image.
  EXPECT_STREQ(grub_errmsg, "truncated image");
  EXPECT_EQ(View().source_size, 10u);
}

// The smallest buffer the header checks allow: the signature, the COFF
// header and the PE32+ optional header after e_lfanew, no data directories
// and no sections.  It loads; a byte less is truncated.
TEST_F(EfiexecTest, SmallestImageLoadsAndOneByteLessIsTruncated) {
  const uint32_t smallest = PeBuilder::kLfanew + 0x108;
  for (uint32_t size : {smallest, smallest - 1}) {
    SCOPED_TRACE(size);
    PeBuilder b;
    b.header_size = size;
    b.image_size = 0x1000;
    b.dir_count = 0;
    b.entry = 0x100;
    std::vector<uint8_t> image = b.Build();
    ASSERT_EQ(image.size(), size);
    if (size == smallest) {
      ASSERT_EQ(Load(image), GRUB_EFI_SUCCESS) << grub_errmsg;
      EXPECT_EQ(View().reloc_dir, nullptr);
      EXPECT_EQ(View().entry, View().base + 0x100);
      EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(View().base), image.data(), size), 0);
    } else {
      EXPECT_EQ(Load(image), kLoadError);
      EXPECT_STREQ(grub_errmsg, "truncated image");
    }
    EXPECT_EQ(Unload(), GRUB_EFI_SUCCESS);
  }
}

TEST_F(EfiexecTest, ModuleRegistersItsLoaderAndUnregistersAtFini) {
  // The one registration was made before the test body runs.
  EXPECT_EQ(efi_sim_register_calls(), 1u);
  EXPECT_NE(loader_->load_image, nullptr);
  EXPECT_NE(loader_->start_image, nullptr);
  EXPECT_NE(loader_->unload_image, nullptr);
  EXPECT_EQ(View().module, &module_);
  grub_efiexec_fini();
  // Fini has to take the loader back out, or GRUB would keep a pointer into a module that is gone.
  EXPECT_EQ(efi_sim_registered_loader(), nullptr);
  EXPECT_EQ(efi_sim_unregister_calls(), 1u);
  grub_efiexec_init(&module_);  // for TearDown
}

}  // namespace
