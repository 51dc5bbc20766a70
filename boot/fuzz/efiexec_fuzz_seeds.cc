// Writes crafted seed images for the load fuzzer into the directory given:
// both optional-header formats, every relocation type, odd alignments.
#include <fstream>
#include <string>
#include <vector>

#include "pe_builder.h"

namespace {

void Write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& image) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

PeBuilder WithAllRelocTypes(bool pe32) {
  PeBuilder b = PeBuilder::Basic();
  b.pe32 = pe32;
  b.AddSection(0x2000, 0x1800, std::vector<uint8_t>(0x200, 0x5A));
  b.AddRelocations(0x4000, {{0x2000, {0x1000, 0x2010, 0x3020, 0xA030, 0x0000}},
                            {0x1000, {0xAFF8, 0x3004}}});
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string dir = argv[1];
  Write(dir, "pe32plus_relocs", WithAllRelocTypes(false).Build());
  Write(dir, "pe32_relocs", WithAllRelocTypes(true).Build());
  PeBuilder aligned = PeBuilder::Basic();
  aligned.section_alignment = 0x10000;
  aligned.image_size = 0x3000;
  Write(dir, "align_64k", aligned.Build());
  PeBuilder small = PeBuilder::Basic();
  small.section_alignment = 0x200;
  small.dir_count = 5;
  Write(dir, "align_512_no_dirs", small.Build());
  return 0;
}
