#pragma once

#include <setjmp.h>

/// Where the fuzz build's exit functions return to instead of ending the process.
extern jmp_buf fuzz_exit_point;
