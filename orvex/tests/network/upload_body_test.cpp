// The body of an upload, as the HTTP client takes it piece by piece.
#include "network/upload_body.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scratch_directory.h"

namespace {

// Every size a file can take on either side of the read-whole bound, read in pieces whose
// last one is a single byte, a whole piece or a part of one.
TEST(UploadBody, GivesEveryByteOnceWhateverThePieces) {
  ScratchDirectory scratch("orvex-upload");
  constexpr std::size_t mib = 1u << 20;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, 16 * mib, 16 * mib + 1, 17 * mib - 1}) {
    for (const std::size_t piece : {mib, std::size_t{65536}, std::size_t{4099}}) {
      SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
      std::string contents(size, '\0');
      for (std::size_t i = 0; i < size; ++i) contents[i] = static_cast<char>(i * 7 + i / 4099);
      const std::string path = scratch / "file";
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(contents.data(), 1, contents.size(), f);
      std::fclose(f);

      const auto body = open_upload(path);
      ASSERT_EQ(body->length(), size);
      std::string sent;
      std::vector<char> buffer(piece);
      for (;;) {
        const long n = body->read(buffer.data(), buffer.size());
        ASSERT_GE(n, 0) << body->failure();
        if (n == 0) break;
        sent.append(buffer.data(), static_cast<std::size_t>(n));
        ASSERT_LE(sent.size(), size);
      }
      EXPECT_EQ(sent.size(), size);
      EXPECT_TRUE(sent == contents);
      EXPECT_EQ(body->read(buffer.data(), buffer.size()), 0);
    }
  }
}

}  // namespace
