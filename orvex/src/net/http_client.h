#pragma once

// HTTP(S) requests through libcurl, driven on the asio run time: curl's multi interface tells
// which sockets to watch and when to time out, asio does the waiting. Certificate checking
// is libcurl's default (peer and host verified against the system's CA store).

#include <boost/asio/awaitable.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace net {

/// The request could not be carried out: name resolution, connection, TLS, or any other
/// failure before an answer arrived. `what()` is the client's error text.
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An answer arrived but its body could not be read to the end. `what()` is the client's
/// error text.
class BodyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Request {
  std::string method = "GET";  ///< "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  ///< "Name: value" lines
  std::string_view body;             ///< for POST; not copied, must outlive the request

  static Request get(std::string url) { return Request{"GET", std::move(url), {}, {}}; }
  static Request post(std::string url, std::vector<std::string> headers, std::string_view body) {
    return Request{"POST", std::move(url), std::move(headers), body};
  }
};

struct Response {
  long status = 0;
  std::string content_type;
  std::string body;        ///< the raw bytes received
  std::string body_error;  ///< non-empty when the body was cut short

  /// The body decoded by the charset the answer declares (UTF-8 when it declares none),
  /// invalid sequences replaced. Throws `BodyError` when the body could not be read.
  std::string text() const;
};

/// Sends one request and waits for the whole answer. Throws `TransportError` when no answer
/// arrived. Requests never share a connection; callers send them one after another.
boost::asio::awaitable<Response> send(Request request);

}  // namespace net
