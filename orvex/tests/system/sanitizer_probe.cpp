// A program with the sanitizers of the orvex build that marks one of three slots, as the bind
// steps do: "sanitizer-probe N" marks slot N (3 is past the end) and exits 0.

#include <stdlib.h>

int main(int argc, char** argv) {
  bool made[3] = {};
  const int i = argc > 1 ? atoi(argv[1]) : 0;
  made[i] = true;
  return made[0] || made[1] || made[2] ? 0 : 1;
}
