// Builds small PE/COFF images byte by byte, with every header field open to
// change, for the loader's tests and fuzz seeds.
#ifndef BOOT_TESTS_PE_BUILDER_H
#define BOOT_TESTS_PE_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct PeSection {
  uint32_t virtual_address = 0;
  uint32_t virtual_size = 0;
  std::vector<uint8_t> data;  // raw data; placed by Build() unless raw_pointer is set
  uint32_t raw_pointer = 0;   // 0: the next file-aligned offset
  int64_t raw_size = -1;      // -1: data.size()
};

struct PeRelocBlock {
  uint32_t page_rva = 0;
  std::vector<uint16_t> entries;  // type << 12 | offset
  int64_t block_size = -1;        // -1: 8 + 2 * entries.size()
};

class PeBuilder {
 public:
  static constexpr uint32_t kLfanew = 0x80;

  bool pe32 = false;
  uint16_t machine = 0x8664;
  uint16_t subsystem = 10;
  uint16_t magic = 0;  // 0: 0x10B or 0x20B after pe32
  uint32_t section_alignment = 0x1000;
  uint32_t file_alignment = 0x200;
  uint64_t image_base = 0x140000000ULL;
  uint32_t entry = 0x1000;
  uint32_t header_size = 0x400;
  uint32_t image_size = 0;  // 0: end of the last section, page-aligned
  uint32_t dir_count = 16;
  uint32_t reloc_rva = 0;
  uint32_t reloc_size = 0;
  int64_t section_count = -1;  // -1: sections.size()
  std::vector<PeSection> sections;

  // The default image: a 4 KiB .text at 0x1000 holding 0xC3 (ret) bytes.
  static PeBuilder Basic();

  PeSection& AddSection(uint32_t va, uint32_t vsize, std::vector<uint8_t> data);
  // A .reloc section at VA holding BLOCKS, and directory 5 pointing at it.
  void AddRelocations(uint32_t va, const std::vector<PeRelocBlock>& blocks);

  std::vector<uint8_t> Build() const;

  // Offsets within a built image, for mutating fields Build() does not know.
  static constexpr uint32_t kOptionalHeader = kLfanew + 0x18;
  uint32_t SectionTableOffset() const;
};

void PutLe16(std::vector<uint8_t>& b, size_t at, uint16_t v);
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v);
void PutLe64(std::vector<uint8_t>& b, size_t at, uint64_t v);

#endif
