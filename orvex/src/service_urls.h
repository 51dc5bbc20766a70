#pragma once

#include <string_view>

// Base addresses of the two services, settings of the build (orvex/network.cmake). Request
// addresses are these texts with a relative path appended directly.

/// The Vantre ID identity service: HTTPS, path ending in "v2/".
inline constexpr std::string_view ID_BASE_URL = ORVEX_ID_BASE_URL;
/// The Vantre Cloud backup service: plain HTTP on port 8000 of this machine, path "/".
inline constexpr std::string_view BACKUP_BASE_URL = ORVEX_BACKUP_BASE_URL;
/// Users besides root and the one who runs orvex whose listening socket may serve as the
/// backup service: user names separated by commas.
inline constexpr std::string_view BACKUP_SERVICE_USERS = ORVEX_BACKUP_SERVICE_USERS;
