#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// Where `get_packages` leaves the selections of the running system, one name a line (also
/// the target of its listing's shell redirection).
inline constexpr std::string_view PACKAGE_LIST_PATH = "/var/cache/apt/package_list.txt";

/// The package list file is read up to this size; a longer one is no list of package names.
inline constexpr std::size_t PACKAGE_LIST_LIMIT = 64u << 20;

/// What `get_packages` found.
struct PackageList {
  std::vector<std::string> names;
  bool interrupted = false;  ///< a signal ended the listing: `names` is not to be used
};

/// The names of the userspace packages, listed afresh into the package list file. A list path
/// that is there but no regular file is refused before the listing writes to it (a FIFO would
/// block it); that and a list file that cannot be opened, read or decoded is an internal abort.
PackageList get_packages();

/// Every word of the file at `path`, in file order: lines split at runs of Unicode white space.
/// The file must be a regular UTF-8 file of at most `PACKAGE_LIST_LIMIT` bytes, opened so that
/// a FIFO cannot block; one that is not, or cannot be opened, read or decoded, or does not fit
/// in memory, is an internal abort that gives the reason.
std::vector<std::string> read_package_list(const std::string& path);
