#pragma once

// HTTP(S) requests through libcurl, driven on the asio run time: curl's multi interface tells
// which sockets to watch and when to time out, asio does the waiting. Certificate checking
// is libcurl's default (peer and host verified against the system's CA store).
//
// Every request is bounded: its answer body by `Request::max_answer`, the answer's header and
// trailer lines together by `MAX_HEADER_BYTES`, all bytes of the answer (body, lines and the
// framing of chunked coding) by `answer_budget`, its time by the stall limit (a request on
// which no byte has moved for `STALL_LIMIT` ends as a transport failure), by libcurl's connect
// time-out and by `REQUEST_DEADLINE`; the number of requests is the caller's business.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace net {

/// A request on which no byte has moved for this long ends as a transport failure. A setting
/// of the build (orvex/network.cmake); the test build shortens it.
extern const std::chrono::seconds STALL_LIMIT;
/// How long connecting may take, TLS handshake included: libcurl's own default, set
/// explicitly because libcurl keeps a timer for it only then (see http_client.cpp).
extern const std::chrono::seconds CONNECT_TIMEOUT;
/// The longest one request may take from start to end, however its bytes move. A setting of
/// the build, like the stall limit.
extern const std::chrono::seconds REQUEST_DEADLINE;

/// The most bytes an answer's header lines (those of 1xx answers included) and its trailer
/// lines may take together.
constexpr std::size_t MAX_HEADER_BYTES = 300u << 10;

/// The most bytes an answer whose body may have `max_answer` bytes may take as it arrives:
/// the body, MAX_HEADER_BYTES, and as much again as the body for the framing of chunked
/// coding (chunk sizes and extensions), plus 64 KiB.
constexpr std::size_t answer_budget(std::size_t max_answer) {
  return 2 * max_answer + MAX_HEADER_BYTES + (64u << 10);
}

/// The request could not be carried out: name resolution, connection, TLS, any other failure
/// before an answer arrived, or an answer past one of the budgets above (its header and
/// trailer lines, all its bytes, the deadline), whatever of it had arrived. `what()` is the
/// client's error text.
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An answer arrived but its body could not be read to the end (cut short, stalled, or larger
/// than the request allows). `what()` is the client's error text.
class BodyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The request body could not be produced as announced (a file that changed its size while it
/// was sent, a read error). Nothing more was sent; the peer saw an incomplete body.
class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The peer the client connected to was not the one the request may go to
/// (`Request::check_peer`); nothing of the request was sent. `what()` says why.
class PeerRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A request body produced piece by piece while it is sent, of a length known beforehand.
class BodySource {
 public:
  virtual ~BodySource() = default;
  /// The exact number of bytes the body will have.
  virtual std::uint64_t length() const = 0;
  /// Fills up to `size` bytes of `buffer` with the next part of the body and returns how many
  /// (0 only once `length()` bytes have been given), or -1 when the body cannot be produced as
  /// announced; `failure()` then says why. Called from libcurl: must not throw.
  virtual long read(char* buffer, std::size_t size) noexcept = 0;
  virtual std::string failure() const = 0;
};

/// Given the peer's address and port and this end's (the connection's local address and
/// port), says why the request must not go to that peer, or nothing. Must not throw.
using PeerCheck = std::function<std::string(const std::string& ip, int port,
                                            const std::string& local_ip, int local_port)>;

struct Request {
  std::string method = "GET";  ///< "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  ///< "Name: value" lines
  std::string_view body;             ///< for POST; not copied, must outlive the request
  BodySource* source = nullptr;      ///< for POST instead of `body`; must outlive the request
  /// The most answer-body bytes taken; a longer body is a `BodyError`.
  std::size_t max_answer = 1 << 20;
  /// Never through a proxy, whatever the environment says (a service on this machine).
  bool direct = false;
  /// Called once connected, before any byte of the request is sent: a non-empty answer ends
  /// the request with `PeerRefused` and that text.
  PeerCheck check_peer;

  static Request get(std::string url, std::size_t max_answer) {
    Request r;
    r.url = std::move(url);
    r.max_answer = max_answer;
    return r;
  }
  static Request post(std::string url, std::vector<std::string> headers, BodySource& source,
                      std::size_t max_answer) {
    Request r;
    r.method = "POST";
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.source = &source;
    r.max_answer = max_answer;
    return r;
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
/// arrived, `SourceError` when the body source failed. Requests never share a connection;
/// callers send them one after another.
boost::asio::awaitable<Response> send(Request request);

/// "64 KiB", "1 MiB": a byte count for messages.
std::string byte_count_text(std::size_t bytes);

}  // namespace net
