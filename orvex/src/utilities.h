#pragma once

// format_size and make_absolute_path: the two small helpers of the backup client.

#include <cstdint>
#include <string>
#include <string_view>

#include "program_interface.h"

/// A size in units of 1024 bytes as "0 B", "5.0 kB" or "1.5 MB" text; negative sizes give "0 kB".
ORVEX_PROGRAM_API std::string format_size(std::int64_t size);

/// `path` itself when it begins with "/", else the working directory joined with `path`.
/// An unavailable working directory is an internal abort.
ORVEX_PROGRAM_API std::string make_absolute_path(const std::string& path);
