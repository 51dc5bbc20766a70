#pragma once

#include <boost/asio/awaitable.hpp>

/// The "login" command: device-code sign-in with Vantre ID. Fails by throwing an error report.
boost::asio::awaitable<void> login();
