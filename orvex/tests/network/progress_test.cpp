// The usage bar.
#include "network/progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Checks the progress display at two levels: the template renderer as a function of position,
// length and characters, and a ProgressBar that writes to a standard error redirected into a
// temporary file.
TEST(Progress, RendersTheTemplate) {
  const ProgressChars chars{'=', '>', '-'};
  const std::string c = "\x1b[36m", b = "\x1b[34m", r = "\x1b[0m";
  struct Render {
    std::string tmpl;
    std::uint64_t pos, len;
    std::string expected;
  };
  // 500 of 1000 in ten cells gives five filled cells, the head and four empty ones. 999 of 1000
  // shows 99%, so the percentage rounds down, and it stops at 100 when the position passes the
  // length. The UINT64_MAX row fails if position times 100 is computed in 64 bits. A length of 0
  // counts as no progress.
  const std::vector<Render> cases = {
      {"{percent}%", 900, 1000, "90%"},
      {"{percent}%", 999, 1000, "99%"},
      {"{percent}%", 1500, 1000, "100%"},
      {"{percent}%", 0, 0, "0%"},
      {"{percent}%", UINT64_MAX, UINT64_MAX, "100%"},
      {"[{bar:10}]", 500, 1000, "[=====>----]"},
      {"[{bar:10}]", 0, 1000, "[----------]"},
      {"[{bar:10}]", 1, 1000, "[>---------]"},
      {"[{bar:10}]", 1000, 1000, "[==========]"},
      {"[{bar:10}]", 7, 0, "[----------]"},
      {"[{bar:4.cyan/blue}]", 50, 100, "[" + c + "==>" + r + b + "-" + r + "]"},
      {"[{bar:4.cyan/blue}]", 100, 100, "[" + c + "====" + r + "]"},
      {"[{bar:4.cyan/blue}]", 0, 100, "[" + b + "----" + r + "]"},
      {"{pos}/{len} {{x}} {unknown} {", 3, 4, "3/4 {x} {unknown} {"},
      {"0 B/0 B - 0 kB left", 0, 0, "0 B/0 B - 0 kB left"},
  };
  for (const Render& t : cases)
    EXPECT_EQ(render_progress(t.tmpl, t.pos, t.len, chars), t.expected) << t.tmpl;
}

TEST(Progress, DrawsOnceWithoutCursorMovementWhenNotATerminal) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // The bar writes to standard error through the output unit; for the test that is the file.
  const int saved_error = dup(STDERR_FILENO);
  ASSERT_GE(saved_error, 0);
  ASSERT_EQ(dup2(fileno(out), STDERR_FILENO), STDERR_FILENO);
  {
    ProgressBar bar(100, Stream::err);
    bar.set_style("{percent}% [{bar:4}]", {'=', '>', '-'});
    bar.set_position(50);
    bar.set_position(75);
  }
  // The bar's scope has ended by now, so whatever its destructor writes still reaches the file.
  dup2(saved_error, STDERR_FILENO);
  close(saved_error);
  // The duplicated descriptor shares its offset with `out`, which therefore stands behind the
  // written text.
  std::rewind(out);
  char buffer[256] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer, out);
  std::fclose(out);
  // Only the first position is drawn: 50 of 100 in four cells gives two filled, the head and one
  // empty. The move to 75 adds nothing.
  EXPECT_EQ(std::string(buffer, n), "50% [==>-]\n");
}

}  // namespace
