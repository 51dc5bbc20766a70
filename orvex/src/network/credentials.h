#pragma once

// The stored sign-in: user name and access token in ~/.config/vantre-id/credentials.yml.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

/// The signed-in identity. Neither field is checked for form; either may be empty.
struct Credentials {
  std::string username;
  std::string token;

  /// Reads credentials.yml. Throws `CredentialsError` when there is no home directory, the
  /// file is absent, cannot be read as UTF-8 text, or is not a credentials document. Writes
  /// nothing to the terminal and never creates or changes anything. Throws
  /// `CredentialsUnusable` when the file is not the user's own or others may write to it,
  /// cannot be held in memory, or its values would make a user segment longer than
  /// MAX_USER_SEGMENT.
  static Credentials read();
};

class CredentialsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Credentials that are there but cannot be used: the file is not the user's alone, does not
/// fit in memory, or a value is longer than a request can carry. Unlike `CredentialsError`, not a sign that nobody has
/// signed in; `what()` is a whole message for the user.
class CredentialsUnusable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The most bytes the user segment of a backup request (user name, "@", token, each
/// percent-encoded: up to three bytes for one) may have. The HTTP client refuses a request head
/// larger than 1 MiB; this leaves room for the rest of the address and the file name.
constexpr std::size_t MAX_USER_SEGMENT = 512u << 10;

/// "token" or "user name" (the longer of the two, encoded) when the user segment of
/// `credentials` is longer than MAX_USER_SEGMENT, else nullptr.
const char* oversized_identity_part(const Credentials& credentials);

/// The reason, for messages, why that part is refused.
std::string too_long_text(const char* part);

/// The credentials document for `credentials`: a block mapping of "username" and "token" in
/// that order, one line each (a literal block for texts with line breaks), ending in a line
/// feed. Every value reads back as exactly the same text. Throws `CredentialsError` when no
/// such text can be written (a value that is not UTF-8).
std::string serialize_credentials(const Credentials& credentials);

/// Parses a credentials document: the root must be a mapping holding "username" and "token"
/// exactly once each, in any order, beside any other keys; any scalar value is taken as its
/// text. Throws `CredentialsError`.
Credentials parse_credentials(std::string_view text);

/// The save step of a sign-in: writes credentials.yml (mode 0600, never over something that
/// already stands there) unless it exists, and reports the outcome on the terminal itself.
void save_credentials(const std::string& username, const std::string& token);
