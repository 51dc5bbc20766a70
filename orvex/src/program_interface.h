#pragma once

// orvex is built with hidden visibility: the program exports only the few functions that the
// network module (orvex-network.so) calls back, marked ORVEX_PROGRAM_API where they are
// declared and listed in program.exports; the module exports only its entry point. A function
// the module needs that is not exported fails the build: orvex_network_link_check links the
// module against a stub that exports exactly program.exports, with -z defs.
#define ORVEX_PROGRAM_API __attribute__((visibility("default")))
