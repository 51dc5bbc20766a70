// Writes crafted images that efiexec refuses, one file per refusal, into
// the folder given, for the comparison of the firmware host with the
// stand-in: both must refuse each with the same status and message.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pe_builder.h"

namespace {

std::vector<uint8_t> Built(const std::function<void(PeBuilder&)>& change) {
  PeBuilder b = PeBuilder::Basic();
  change(b);
  return b.Build();
}

std::vector<uint8_t> Patched(size_t at, uint32_t value) {
  std::vector<uint8_t> image = PeBuilder::Basic().Build();
  PutLe32(image, at, value);
  return image;
}

std::vector<uint8_t> WithRelocs(std::vector<PeRelocBlock> blocks) {
  PeBuilder b = PeBuilder::Basic();
  b.AddSection(0x2000, 0x1000, std::vector<uint8_t>(0x1000, 0));
  b.AddRelocations(0x5000, blocks);
  return b.Build();
}

struct Image {
  const char* name;
  std::function<std::vector<uint8_t>()> build;
};

// One of each kind of refusal: before any page is asked for and after.
const Image kImages[] = {
    {"truncated_63_bytes",
     [] {
       std::vector<uint8_t> image = PeBuilder::Basic().Build();
       image.resize(63);
       return image;
     }},
    // A file of one byte is read (in one piece) and refused as truncated.
    {"truncated_1_byte", [] { return std::vector<uint8_t>(1, 'M'); }},
    {"no_mz", [] { return std::vector<uint8_t>(64, 'Z'); }},
    {"no_pe_signature", [] { return Patched(PeBuilder::kLfanew, 0x12345678); }},
    {"machine_aa64", [] { return Built([](auto& b) { b.machine = 0xAA64; }); }},
    {"subsystem_11", [] { return Built([](auto& b) { b.subsystem = 11; }); }},
    {"section_alignment_3000", [] { return Built([](auto& b) { b.section_alignment = 0x3000; }); }},
    {"section_inside_header",
     [] { return Built([](auto& b) { b.sections[0].virtual_address = 0x200; }); }},
    {"section_outside_image", [] { return Built([](auto& b) { b.image_size = 0x1800; }); }},
    {"relocation_outside_image",
     [] {
       return Built([](auto& b) {
         b.reloc_rva = 0x1F00;
         b.reloc_size = 0x200;
       });
     }},
    {"relocation_type_4",
     [] {
       return WithRelocs({{0x2000, {0xA000, 0xA008, 0x4010}}});
     }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: efiexec_refusal_images FOLDER\n");
    return 2;
  }
  for (const Image& image : kImages) {
    std::string path = std::string(argv[1]) + "/" + image.name + ".efi";
    std::vector<uint8_t> bytes = image.build();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
