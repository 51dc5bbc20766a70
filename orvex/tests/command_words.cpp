// Prints the words of the command table, for the tests that hold the help text, the manual and
// the completions against it, and for those that run every command: one line a command, its
// word followed by its option words, then one line of the words that ask for help after any
// command word (they begin with "-", a command word never does).
//
//   remount -ro --readonly -rw --readwrite
//   -h --help

#include <cstdio>
#include <cstring>

#include "commands/command_table.h"

namespace {

void put_options_of(const char* command) {
#define ORVEX_OPTION_OF(word, of, flag, value) \
  if (std::strcmp(of, command) == 0) std::printf(" %s", word);
  ORVEX_OPTIONS(ORVEX_OPTION_OF)
#undef ORVEX_OPTION_OF
}

// Every option belongs to a command of the table.
bool is_command_word(const char* word) {
#define ORVEX_IS_WORD(name, command, handler) \
  if (std::strcmp(name, word) == 0) return true;
  ORVEX_COMMANDS(ORVEX_IS_WORD, ORVEX_IS_WORD)
#undef ORVEX_IS_WORD
  return false;
}

}  // namespace

int main() {
#define ORVEX_WORD_LINE(word, command, handler) \
  std::fputs(word, stdout);                     \
  put_options_of(word);                         \
  std::putchar('\n');
  ORVEX_COMMANDS(ORVEX_WORD_LINE, ORVEX_WORD_LINE)
#undef ORVEX_WORD_LINE
  const char* separator = "";
#define ORVEX_HELP_LINE(word) \
  std::printf("%s%s", separator, word); \
  separator = " ";
  ORVEX_HELP_WORDS(ORVEX_HELP_LINE)
#undef ORVEX_HELP_LINE
  std::putchar('\n');
  int status = std::ferror(stdout) ? 1 : 0;
#define ORVEX_CHECK_OPTION(word, of, flag, value)                                  \
  if (!is_command_word(of)) {                                                      \
    std::fprintf(stderr, "option %s belongs to %s, which is no command word\n", word, of); \
    status = 1;                                                                    \
  }
  ORVEX_OPTIONS(ORVEX_CHECK_OPTION)
#undef ORVEX_CHECK_OPTION
  return status;
}
