#pragma once

// orvex is built with hidden visibility: the program exports only the few functions that the
// network module (orvex-network.so) calls back, marked ORVEX_PROGRAM_API where they are
// declared and listed in program.exports; the module exports only its entry point. A function
// the module needs that is not exported fails its loading ("undefined symbol"), which the
// login and backup tests would show at once.
#define ORVEX_PROGRAM_API __attribute__((visibility("default")))
