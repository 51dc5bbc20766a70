#pragma once

// util/ holds the system-partition steps that drive outside tools: the /system binds (fs),
// the package list (dpkg) and the package holds (apt_mark).

#include <string>
#include <string_view>
#include <vector>

/// Where `get_packages` leaves the selections of the running system, one name a line.
inline constexpr std::string_view PACKAGE_LIST_PATH = "/var/cache/apt/package_list.txt";

/// The names of the userspace packages, listed afresh into the package list file. A list file
/// that cannot be opened, read or decoded is an internal abort.
std::vector<std::string> get_packages();

/// Every word of the file at `path`, in file order: lines split at runs of Unicode white space.
/// The file must be UTF-8; one that cannot be opened, read or decoded, or does not fit in
/// memory, is an internal abort.
std::vector<std::string> read_package_list(const std::string& path);
