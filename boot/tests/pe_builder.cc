/*
 * Builds PE images in memory from plain fields, so a test can make a well-formed image or bend a
 * single header value. Callers set fields and add sections, then Build() writes the headers, the
 * section table and last the section data into one growing vector. Fields left at zero or a
 * negative value are mostly derived from the sections, while explicit values are written as given,
 * without checks against the rest. Build() changes no member, so it can be called again after an
 * edit.
 */
#include "pe_builder.h"

#include <algorithm>

// Grows the buffer with zeros when the value would not fit, so callers may write past the end.
// 0x5A4D is stored as 4D 5A, the letters "MZ".
void PutLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  PutLe16(b, at, static_cast<uint16_t>(v));
  PutLe16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

void PutLe64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  PutLe32(b, at, static_cast<uint32_t>(v));
  PutLe32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

PeBuilder PeBuilder::Basic() {
  PeBuilder b;
  // 0xC3 is the x86 near return, so an entry point anywhere in this section returns at once.
  b.AddSection(0x1000, 0x1000, std::vector<uint8_t>(0x1000, 0xC3));
  return b;
}

// The reference lets a caller adjust the new section, but it holds only until the next
// AddSection(), which may move the vector's elements.
PeSection& PeBuilder::AddSection(uint32_t va, uint32_t vsize, std::vector<uint8_t> data) {
  PeSection s;
  s.virtual_address = va;
  s.virtual_size = vsize;
  s.data = std::move(data);
  sections.push_back(std::move(s));
  return sections.back();
}

void PeBuilder::AddRelocations(uint32_t va, const std::vector<PeRelocBlock>& blocks) {
  std::vector<uint8_t> data;
  for (const PeRelocBlock& block : blocks) {
    size_t at = data.size();
    // A negative block_size means the true size: three entries give 8 + 6 = 14. An explicit one
    // changes just the header field, as the entries are still written in full and the next block
    // follows them directly.
    uint32_t size = block.block_size >= 0 ? static_cast<uint32_t>(block.block_size)
                                          : static_cast<uint32_t>(8 + 2 * block.entries.size());
    PutLe32(data, at, block.page_rva);
    PutLe32(data, at + 4, size);
    for (size_t i = 0; i < block.entries.size(); i++)
      PutLe16(data, at + 8 + 2 * i, block.entries[i]);
  }
  reloc_rva = va;
  // Taken before data is moved into the section, which leaves the vector unspecified.
  reloc_size = static_cast<uint32_t>(data.size());
  AddSection(va, reloc_size, std::move(data));
}

uint32_t PeBuilder::SectionTableOffset() const {
  // For PE32+ with 16 directories this is 0x70 + 0x80 = 0xF0 past the start of the optional
  // header. The cap stops an oversized dir_count from moving the table further.
  return kOptionalHeader + (pe32 ? 0x60 : 0x70) + 8 * std::min(dir_count, 16u);
}

std::vector<uint8_t> PeBuilder::Build() const {
  std::vector<uint8_t> b(header_size, 0);
  PutLe16(b, 0, 0x5A4D);
  PutLe32(b, 0x3C, kLfanew);
  // Plain indexing does not grow the vector, so the header area must already reach past kLfanew.
  // The signature's two closing zero bytes come from the initial fill.
  b[kLfanew] = 'P';
  b[kLfanew + 1] = 'E';
  PutLe16(b, kLfanew + 4, machine);
  uint16_t count = section_count >= 0 ? static_cast<uint16_t>(section_count)
                                      : static_cast<uint16_t>(sections.size());
  PutLe16(b, kLfanew + 6, count);
  PutLe16(b, kLfanew + 0x14, static_cast<uint16_t>((pe32 ? 0x60 : 0x70) + 8 * 16));
  PutLe16(b, kLfanew + 0x16, 0x22);

  const uint32_t oh = kOptionalHeader;
  PutLe16(b, oh, magic ? magic : (pe32 ? 0x10B : 0x20B));
  PutLe32(b, oh + 0x10, entry);
  if (pe32) {
    PutLe32(b, oh + 0x18, 0xDEAD0000);  // BaseOfData, where PE32+ has ImageBase
    PutLe32(b, oh + 0x1C, static_cast<uint32_t>(image_base));
  } else {
    PutLe64(b, oh + 0x18, image_base);
  }
  PutLe32(b, oh + 0x20, section_alignment);
  PutLe32(b, oh + 0x24, file_alignment);

  uint32_t size = image_size;
  if (size == 0) {
    uint64_t end = header_size;
    for (const PeSection& s : sections) {
      uint64_t raw = s.raw_size >= 0 ? static_cast<uint64_t>(s.raw_size) : s.data.size();
      end = std::max<uint64_t>(
          end, uint64_t{s.virtual_address} + std::max<uint64_t>(s.virtual_size, raw));
    }
    // Rounds the furthest section end up to 4 KiB: 0x2000 stays as it is, 0x2001 becomes 0x3000.
    size = static_cast<uint32_t>((end + 0xFFF) & ~uint64_t{0xFFF});
  }
  PutLe32(b, oh + 0x38, size);
  PutLe32(b, oh + 0x3C, header_size);
  PutLe16(b, oh + 0x44, subsystem);
  const uint32_t dirs = oh + (pe32 ? 0x60 : 0x70);
  PutLe32(b, oh + (pe32 ? 0x5C : 0x6C), dir_count);
  // Entry 5 is the base relocation directory. With a dir_count of 5 its place is already the start
  // of the section table, so it is written only when the count covers it.
  if (dir_count > 5) {
    PutLe32(b, dirs + 5 * 8, reloc_rva);
    PutLe32(b, dirs + 5 * 8 + 4, reloc_size);
  }

  uint32_t table = SectionTableOffset();
  uint32_t next_raw = std::max<uint32_t>(header_size, 0x200);
  std::vector<std::pair<uint32_t, const PeSection*>> placed;
  for (size_t i = 0; i < sections.size(); i++) {
    const PeSection& s = sections[i];
    uint32_t raw_ptr = s.raw_pointer;
    if (raw_ptr == 0 && !s.data.empty()) {
      raw_ptr = next_raw;
      // An alignment of 0 in the header would otherwise divide by zero here. With 0x200, data of
      // 0x201 bytes at 0x200 puts the next section at 0x600.
      uint32_t fa = file_alignment ? file_alignment : 0x200;
      next_raw = static_cast<uint32_t>((uint64_t{raw_ptr} + s.data.size() + fa - 1) / fa * fa);
    }
    uint32_t raw_size =
        s.raw_size >= 0 ? static_cast<uint32_t>(s.raw_size) : static_cast<uint32_t>(s.data.size());
    size_t sh = table + 40 * i;
    if (b.size() < sh + 40) b.resize(sh + 40);
    b[sh] = '.';
    b[sh + 1] = static_cast<uint8_t>('a' + i);
    PutLe32(b, sh + 0x08, s.virtual_size);
    PutLe32(b, sh + 0x0C, s.virtual_address);
    PutLe32(b, sh + 0x10, raw_size);
    PutLe32(b, sh + 0x14, raw_ptr);
    placed.emplace_back(raw_ptr, &s);
  }
  for (const auto& [raw_ptr, s] : placed) {
    // An empty section must not stretch the file to its raw pointer, which may lie far beyond the
    // end.
    if (s->data.empty()) continue;
    if (b.size() < raw_ptr + s->data.size()) b.resize(raw_ptr + s->data.size());
    std::copy(s->data.begin(), s->data.end(), b.begin() + raw_ptr);
  }
  return b;
}
