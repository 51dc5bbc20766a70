#include "process.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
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
