// Feeds argument vectors to the evaluator: the input's NUL bytes separate the words. Any crash,
// sanitizer report or exit status other than 0, 1 and 2 is a finding.

#include <locale.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "exit_hook.h"
#include "program_name.h"
#include "quote.h"
#include "test.h"

namespace {

constexpr size_t kMaxWords = 4096;

char *words[kMaxWords + 2];
char *given[kMaxWords + 2];
char storage[1 << 16];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Multibyte quoting is the more intricate path; the C locale is covered by the unit tables.
  setlocale(LC_ALL, "C.UTF-8");
  record_program_name("test");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size >= sizeof storage) return -1;
  memcpy(storage, data, size);
  storage[size] = '\0';

  int count = 0;
  words[count++] = const_cast<char *>("test");
  for (size_t start = 0; start <= size && count <= static_cast<int>(kMaxWords);) {
    words[count++] = storage + start;
    start += strlen(storage + start) + 1;
  }
  words[count] = nullptr;
  memcpy(given, words, sizeof words);

  // volatile: the value has to survive the longjmp of the exit hook.
  volatile int status;
  const int jumped = setjmp(fuzz_exit_point);
  if (jumped == 0) {
    status = evaluate_arguments(count, words);
    // Open groups borrow entries of the vector; a finished evaluation has given every word back.
    for (int i = 0; i < count; i++)
      if (words[i] != given[i] && strcmp(words[i], given[i]) != 0) abort();
    // Quote every word too, in a slot that is not slot 0 or 1.
    for (int i = 0; i < count; i++) quote_operand(2, words[i]);
  } else {
    status = jumped - 1;
  }
  if (status < 0 || status > 2) abort();
  if (expression_state.cursor < 1 || expression_state.cursor > count) abort();
  return 0;
}
