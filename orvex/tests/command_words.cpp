// Prints the command words of the command table, one a line, for the tests that hold the help
// text, the manual and the completions against it, and for those that run every command.

#include <cstdio>

#include "commands/command_table.h"

int main() {
#define ORVEX_WORD_LINE(word, command, handler) std::puts(word);
  ORVEX_COMMANDS(ORVEX_WORD_LINE, ORVEX_WORD_LINE)
#undef ORVEX_WORD_LINE
  return std::ferror(stdout) ? 1 : 0;
}
