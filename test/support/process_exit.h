// The two ways the program ends. The program links process_exit.cpp; the fuzzer links its own
// definitions that return control to it instead.
#pragma once

/// Ends the process through exit(), so that the handlers registered with atexit() run.
[[noreturn]] void exit_normally(int status);

/// Ends the process at once, running no exit handlers and flushing no streams.
[[noreturn]] void exit_immediately(int status);
