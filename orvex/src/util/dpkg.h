#pragma once

#include <string>
#include <vector>

/// The names of the userspace packages, listed afresh into the package list file.
std::vector<std::string> get_packages();
