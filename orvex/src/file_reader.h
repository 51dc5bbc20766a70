#pragma once

// The one file reader of orvex: the package list, credentials.yml and the small files that
// `backup add` sends are read whole with it, each up to a bound of its own.

#include <cstddef>
#include <string>

#include "program_interface.h"

/// A descriptor from `open_regular_file`, or why there is none.
struct OpenedFile {
  int fd = -1;               ///< open (close-on-exec) when `error` is 0 and the file is regular
  int error = 0;             ///< errno of the failed open
  bool not_regular = false;  ///< it opened, but is no regular file (and was closed again)
};

/// Opens `path` for reading only if it is a regular file: without blocking (a FIFO would wait
/// for a writer), never as a controlling terminal, and checked on the open descriptor, so that
/// a device or FIFO swapped in after an earlier check is not read either.
ORVEX_PROGRAM_API OpenedFile open_regular_file(const std::string& path);

/// What `read_to_end` read.
struct FileContents {
  std::string bytes;        ///< up to the limit
  int error = 0;            ///< errno of a failed read, else 0
  bool over_limit = false;  ///< there was more than the limit; `bytes` holds the limit's worth
};

/// Reads `fd` from where it stands to its end, at most `limit` bytes, in as few reads as the
/// file allows; `size_hint` (its size as the file system tells it, if known) sizes the first
/// read. Leaves `fd` open. A failed allocation throws std::bad_alloc.
ORVEX_PROGRAM_API FileContents read_to_end(int fd, std::size_t limit, std::size_t size_hint = 0);
