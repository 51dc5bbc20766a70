#include "process.h"

#include <cstdio>
#include <cstdlib>
#include <string>

void end_process(int status) {
  // The standard C++ streams write through stdio (they stay synchronised with it), so
  // flushing stdio covers them too.
  std::fflush(nullptr);
  std::_Exit(status);
}

void internal_abort(std::string_view diagnostic) {
  std::fflush(stdout);
  std::string line(diagnostic);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  end_process(101);
}
