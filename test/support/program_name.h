#pragma once

/// Takes the name for diagnostics from word 0. Without a word 0 (an empty argument vector) it
/// reports that and ends the process at once.
void record_program_name(const char *argv0);
