// Diagnostics of the test program: one line on standard error, the program name, ": " and the
// message looked up in the catalogue.
#pragma once

/// The exit status of every failure.
extern int exit_failure;

/// Looks FORMAT up in the catalogue, fills in the operands (already quoted with quote_operand),
/// writes the line and ends the process through the normal exit path with exit_failure.
[[noreturn]] void syntax_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

/// Reports that memory ran out while a diagnostic was being prepared and ends the process.
[[noreturn]] void memory_exhausted();
