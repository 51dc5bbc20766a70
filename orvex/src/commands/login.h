#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "network/credentials.h"

/// Time between two status polls of the sign-in.
inline constexpr std::chrono::seconds POLL_PERIOD{5};

/// The profile of the signed-in identity, as the identity service reports it on approval.
struct VantreId {
  std::string email;
  std::string full_name;
  std::string profile_picture_url;
  std::string username;
  std::string token;

  /// Polls the identity service for `code` until the user has approved it, then fills the
  /// record. Throws an error report when a poll fails in transport or its body cannot be
  /// read, or when the approval lacks a profile member.
  boost::asio::awaitable<void> login(std::string code);
};

/// The "login" command: device-code sign-in with Vantre ID. Fails by throwing an error report.
boost::asio::awaitable<void> login();
