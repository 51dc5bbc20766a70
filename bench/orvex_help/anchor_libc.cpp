// A second, lower floor for the breakdown: the same bytes through the C library alone, so the
// program loads nothing but libc.
#include <cstdio>

#include "help_bytes.inc"

int main() {
  std::fwrite(HELP, 1, sizeof HELP - 1, stdout);
  return 0;
}
