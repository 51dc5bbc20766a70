// test: evaluates the conditional expression given as its arguments and reports the result
// through the exit status: 0 true, 1 false, 2 error.

#include <locale.h>
#include <stdlib.h>

#include "close_streams.h"
#include "diagnostics.h"
#include "gettext.h"
#include "process_exit.h"
#include "program_name.h"
#include "test.h"

int main(int argc, char **argv) {
  record_program_name(argv[0]);
  setlocale(LC_ALL, "");  // on failure the program simply runs in the C locale
  bindtextdomain("mardle", "/usr/share/locale");
  textdomain("mardle");
  exit_failure = 2;
  atexit(close_standard_streams);
  exit_normally(evaluate_arguments(argc, argv));
}
