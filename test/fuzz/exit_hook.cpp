// The fuzz build's process-exit functions: they return to the fuzzer, which goes on with the
// next input, with the would-be exit status as setjmp's value (status + 1, never 0).

#include "exit_hook.h"

#include "process_exit.h"

jmp_buf fuzz_exit_point;

void exit_normally(int status) { longjmp(fuzz_exit_point, status + 1); }

void exit_immediately(int status) { longjmp(fuzz_exit_point, status + 1); }
