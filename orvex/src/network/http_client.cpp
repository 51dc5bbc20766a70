#include "network/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <algorithm>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "network/charset.h"

namespace net {

namespace {

namespace asio = boost::asio;
using Strand = asio::strand<asio::any_io_executor>;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A peer that closes while a body is still being sent must give an error, not end the
    // process: curl is told not to touch signals (the run time has several threads).
    std::signal(SIGPIPE, SIG_IGN);
    // The TLS library would write every connection's session keys to the file this names:
    // whoever set it could read the sign-in, token included. curl reads it once, here.
    unsetenv("SSLKEYLOGFILE");
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw TransportError("the HTTP client could not be initialised");
  });
}

std::string duration_text(std::chrono::seconds limit) {
  const auto seconds = limit.count();
  if (seconds % 3600 == 0 && seconds >= 3600)
    return std::to_string(seconds / 3600) + (seconds == 3600 ? " hour" : " hours");
  if (seconds % 60 == 0 && seconds >= 60)
    return std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes");
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One transfer on its own multi handle. Every call into curl happens on the strand; the
// sockets curl opens are watched through asio descriptors that never own them (curl closes
// them itself, after telling us to stop watching).
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(const asio::any_io_executor& executor, CURL* easy)
      : caller_(executor),
        strand_(asio::make_strand(executor)),
        timer_(strand_),
        stall_timer_(strand_),
        easy_(easy) {}

  ~Transfer() {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  template <typename Token>
  auto async_run(Token&& token) {
    return asio::async_initiate<Token, void(CURLcode)>(
        [self = shared_from_this()](auto handler) {
          self->handler_ = std::make_unique<CompletionOf<decltype(handler)>>(std::move(handler));
          asio::dispatch(self->strand_, [self] { self->begin(); });
        },
        token);
  }

  /// A failure of the multi interface itself, or the stall limit, if that ended the transfer.
  const std::string& failure() const { return failure_; }

  /// Some byte moved: the stall limit counts from now. Called on the strand (from curl's
  /// data callbacks).
  void moved() { last_moved_ = std::chrono::steady_clock::now(); }

  /// A text that curl's callbacks fill when the transfer must end, though curl goes on (its
  /// debug callback cannot stop it): looked at each time curl has acted.
  void stop_when_set(const std::string& reason) { stop_reason_ = &reason; }

 private:
  // The caller's completion handler, whatever its type.
  struct Completion {
    virtual ~Completion() = default;
    virtual void complete(CURLcode result) = 0;
  };
  template <typename Handler>
  struct CompletionOf final : Completion {
    explicit CompletionOf(Handler&& h) : handler(std::move(h)) {}
    void complete(CURLcode result) override { std::move(handler)(result); }
    Handler handler;
  };

  struct Watch {
    Watch(const Strand& strand, curl_socket_t fd) : descriptor(strand, fd) {}
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;
    bool reading = false;
    bool writing = false;
    bool active = true;
  };

  void begin() {
    multi_ = curl_multi_init();
    if (multi_ == nullptr) {
      failure_ = "the HTTP client could not start a transfer";
      finish(CURLE_FAILED_INIT);
      return;
    }
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Transfer::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Transfer::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    moved();
    watch_for_stall();
    const CURLMcode rc = curl_multi_add_handle(multi_, easy_);
    if (rc != CURLM_OK) {
      failure_ = curl_multi_strerror(rc);
      finish(CURLE_FAILED_INIT);
    }
  }

  // A peer that stops sending or reading leaves curl without any event to act on, and in some
  // stages (a TLS handshake after the TCP connect, a request sent but never answered) with no
  // timer either: the transfer would wait forever. This timer ends it once no socket of it
  // has been ready and no data has passed for `STALL_LIMIT`.
  void watch_for_stall() {
    if (finished_) return;
    stall_timer_.expires_at(last_moved_ + STALL_LIMIT);
    stall_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec || self->finished_) return;
      if (std::chrono::steady_clock::now() - self->last_moved_ >= STALL_LIMIT) {
        self->failure_ = "no data moved for " + duration_text(STALL_LIMIT) + "; gave up";
        self->finish(CURLE_OPERATION_TIMEDOUT);
      } else {
        self->watch_for_stall();
      }
    });
  }

  // The two callbacks run inside libcurl's C frames: no exception may leave them. A failure
  // is kept and ends the transfer once curl has returned (returning -1 makes curl fail the
  // transfer itself).
  static int on_socket(CURL*, curl_socket_t fd, int what, void* user, void*) noexcept {
    auto* self = static_cast<Transfer*>(user);
    try {
      if (what == CURL_POLL_REMOVE)
        self->unwatch(fd);
      else
        self->watch(fd, what);
      return 0;
    } catch (const std::exception& e) {
      self->note_failure(std::string("cannot watch a connection: ") + e.what());
      return -1;
    }
  }

  static int on_timer(CURLM*, long timeout_ms, void* user) noexcept {
    auto* self = static_cast<Transfer*>(user);
    if (self->finished_) return 0;
    try {
      self->timer_.cancel();
      if (timeout_ms < 0) return 0;
      self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
      self->timer_.async_wait(
          [self = self->shared_from_this()](const boost::system::error_code& ec) {
            if (!ec && !self->finished_) self->act(CURL_SOCKET_TIMEOUT, 0);
          });
      return 0;
    } catch (const std::exception& e) {
      self->note_failure(std::string("cannot keep the client's timer: ") + e.what());
      return -1;
    }
  }

  void note_failure(std::string text) noexcept {
    try {
      if (failure_.empty()) failure_ = std::move(text);
    } catch (...) {
    }
  }

  void watch(curl_socket_t fd, int what) {
    if (finished_) return;
    auto it = watches_.find(fd);
    if (it == watches_.end()) {
      it = watches_.emplace(fd, std::make_shared<Watch>(strand_, fd)).first;
    }
    it->second->wanted = what;
    arm(it->second, fd);
  }

  void unwatch(curl_socket_t fd) {
    const auto it = watches_.find(fd);
    if (it == watches_.end()) return;
    it->second->active = false;
    it->second->descriptor.release();
    watches_.erase(it);
  }

  void arm(const std::shared_ptr<Watch>& w, curl_socket_t fd) {
    if ((w->wanted & CURL_POLL_IN) && !w->reading) {
      w->reading = true;
      w->descriptor.async_wait(
          asio::posix::descriptor_base::wait_read,
          [self = shared_from_this(), w, fd](const boost::system::error_code& ec) {
            w->reading = false;
            self->on_ready(w, fd, ec, CURL_POLL_IN, CURL_CSELECT_IN);
          });
    }
    if ((w->wanted & CURL_POLL_OUT) && !w->writing) {
      w->writing = true;
      w->descriptor.async_wait(
          asio::posix::descriptor_base::wait_write,
          [self = shared_from_this(), w, fd](const boost::system::error_code& ec) {
            w->writing = false;
            self->on_ready(w, fd, ec, CURL_POLL_OUT, CURL_CSELECT_OUT);
          });
    }
  }

  void on_ready(const std::shared_ptr<Watch>& w, curl_socket_t fd,
                const boost::system::error_code& ec, int direction, int event) {
    if (ec == asio::error::operation_aborted || !w->active || finished_) return;
    if (!(w->wanted & direction)) return;
    moved();
    act(fd, ec ? CURL_CSELECT_ERR : event);
    if (w->active && !finished_) arm(w, fd);
  }

  void act(curl_socket_t fd, int events) {
    int running = 0;
    const CURLMcode rc = curl_multi_socket_action(multi_, fd, events, &running);
    if (rc != CURLM_OK) {
      note_failure(curl_multi_strerror(rc));
      finish(CURLE_RECV_ERROR);
      return;
    }
    if (!failure_.empty()) {
      finish(CURLE_FAILED_INIT);
      return;
    }
    if (stop_reason_ != nullptr && !stop_reason_->empty()) {
      finish(CURLE_ABORTED_BY_CALLBACK);
      return;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        finish(msg->data.result);
        return;
      }
    }
  }

  void finish(CURLcode result) {
    if (finished_) return;
    finished_ = true;
    timer_.cancel();
    stall_timer_.cancel();
    for (auto& [fd, w] : watches_) {
      w->active = false;
      w->descriptor.release();
    }
    watches_.clear();
    if (multi_ != nullptr) {
      curl_multi_remove_handle(multi_, easy_);
      curl_multi_cleanup(multi_);
      multi_ = nullptr;
    }
    // Resume the caller on its own executor, outside the strand.
    asio::post(caller_,
               [handler = std::move(handler_), result]() mutable { handler->complete(result); });
  }

  asio::any_io_executor caller_;
  Strand strand_;
  asio::steady_timer timer_;
  asio::steady_timer stall_timer_;
  std::chrono::steady_clock::time_point last_moved_;
  CURL* easy_;
  CURLM* multi_ = nullptr;
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  std::unique_ptr<Completion> handler_;
  std::string failure_;
  const std::string* stop_reason_ = nullptr;
  bool finished_ = false;
};

// What the data callbacks share. They run inside libcurl's C frames: they never throw, and
// tell curl to stop by the value they return.
struct Exchange {
  Transfer* transfer = nullptr;
  std::string* body = nullptr;
  std::size_t max_answer = 0;
  std::string answer_failure;  ///< why the answer body was refused
  BodySource* source = nullptr;
  bool source_failed = false;
  // How the answer says its body ends, from its header lines.
  std::string content_length;  ///< the value given, once one is
  bool chunked = false;
  std::string framing_failure;    ///< why the answer's end cannot be told for sure
  bool in_framing_field = false;  ///< the last header line was Content-Length or Transfer-Encoding
  // The budgets of the answer as a whole (see http_client.h).
  std::size_t header_bytes = 0;  ///< header and trailer lines so far
  std::size_t answer_bytes = 0;  ///< every byte of the answer so far, as curl read it
  std::size_t budget = 0;
  std::string budget_failure;  ///< which budget the answer went past
  const PeerCheck* check_peer = nullptr;
  std::string peer_refusal;
};

// No TLS connection of ours logs its keys, whatever the environment said when curl started.
CURLcode without_key_log(CURL*, void* ssl_ctx, void*) noexcept {
  SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(ssl_ctx), nullptr);
  return CURLE_OK;
}

int check_peer(void* user, char* peer_ip, char* local_ip, int peer_port, int local_port) noexcept {
  auto* exchange = static_cast<Exchange*>(user);
  try {
    exchange->peer_refusal = (*exchange->check_peer)(peer_ip, peer_port, local_ip, local_port);
  } catch (...) {
    exchange->peer_refusal = "the peer could not be checked";
  }
  return exchange->peer_refusal.empty() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return std::string(text);
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// An answer whose body could end in two places is refused, as HTTP/1.1 asks: differing
// Content-Length values, or a length beside chunked coding. (A peer or a box in between
// could otherwise make orvex read a body other than the one it meant.) Returns why, or "".
// A value from the peer, shortened for a message.
std::string shown_value(std::string_view value) {
  constexpr std::size_t most = 40;
  return value.size() <= most ? std::string(value) : std::string(value.substr(0, most)) + "...";
}

std::string framing_problem(Exchange& exchange, std::string_view line) {
  const bool continued = exchange.in_framing_field;
  exchange.in_framing_field = false;
  if (line.starts_with("HTTP/")) {  // the status line of an answer (again after a 1xx one)
    exchange.content_length.clear();
    exchange.chunked = false;
    return {};
  }
  // A line folded onto the one before (obsolete line folding) would add to its value.
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (continued)
      return "the answer's Content-Length or Transfer-Encoding goes on over a folded line; gave "
             "up";
    return {};
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view name = line.substr(0, colon);
  const std::string value = trimmed(line.substr(colon + 1));
  if (same_name(name, "Content-Length")) {
    exchange.in_framing_field = true;
    // Digits only: a sign, a suffix, a second number or a list ("60x", "+60", "60 5", "5, 5")
    // could be read as different lengths by different readers.
    if (value.empty() ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return "the answer's Content-Length \"" + shown_value(value) + "\" is not a length; gave up";
    if (exchange.content_length.empty()) exchange.content_length = value;
    if (value != exchange.content_length)
      return "the answer gives differing lengths (Content-Length " +
             shown_value(exchange.content_length) + " and " + shown_value(value) + "); gave up";
  } else if (same_name(name, "Transfer-Encoding")) {
    exchange.in_framing_field = true;
    std::string lower = value;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("chunked") != std::string::npos) exchange.chunked = true;
  }
  if (exchange.chunked && !exchange.content_length.empty())
    return "the answer gives both a Content-Length and chunked transfer coding; gave up";
  return {};
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  exchange->transfer->moved();
  try {
    if (n > exchange->max_answer - std::min(exchange->max_answer, exchange->body->size())) {
      exchange->answer_failure =
          "the answer is larger than " + byte_count_text(exchange->max_answer) + "; gave up";
      return CURL_WRITEFUNC_ERROR;
    }
    exchange->body->append(data, n);
  } catch (const std::bad_alloc&) {
    exchange->answer_failure = "not enough memory for the answer";  // fits the small buffer
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

std::size_t check_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->transfer->moved();
  // Header lines and trailer lines (which curl hands here too, and keeps) share one budget.
  exchange->header_bytes += size * count;
  if (exchange->header_bytes > MAX_HEADER_BYTES) {
    exchange->budget_failure = "the answer's header and trailer lines are larger than " +
                               byte_count_text(MAX_HEADER_BYTES) + "; gave up";
    return 0;
  }
  try {
    std::string problem = framing_problem(*exchange, std::string_view(data, size * count));
    if (!problem.empty()) {
      exchange->framing_failure = std::move(problem);
      return 0;  // curl ends the transfer
    }
  } catch (const std::bad_alloc&) {
    exchange->framing_failure = "not enough memory for the answer's headers";
    return 0;
  }
  return size * count;
}

// Every byte of the answer as curl reads it, chunk sizes and extensions included (which no
// other callback sees). Called from libcurl: must not throw, and cannot stop the transfer
// itself; the transfer ends once curl returns (Transfer::stop_when_set).
int count_answer_bytes(CURL*, curl_infotype type, char*, std::size_t size, void* user) noexcept {
  auto* exchange = static_cast<Exchange*>(user);
  if (type != CURLINFO_HEADER_IN && type != CURLINFO_DATA_IN) return 0;
  exchange->answer_bytes += size;
  if (exchange->answer_bytes > exchange->budget && exchange->budget_failure.empty()) {
    try {
      exchange->budget_failure =
          "the answer is larger than " + byte_count_text(exchange->budget) + " in all; gave up";
    } catch (...) {
      exchange->budget_failure = "the answer is too large";  // fits the small buffer
    }
  }
  return 0;
}

std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user) noexcept {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->transfer->moved();
  const long n = exchange->source->read(buffer, size * count);
  if (n < 0) {
    exchange->source_failed = true;
    return CURL_READFUNC_ABORT;
  }
  return static_cast<std::size_t>(n);
}

void set(CURL* easy, CURLoption option, auto value) {
  const CURLcode rc = curl_easy_setopt(easy, option, value);
  if (rc != CURLE_OK) throw TransportError(curl_easy_strerror(rc));
}

}  // namespace

std::string byte_count_text(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string Response::text() const {
  if (!body_error.empty()) throw BodyError(body_error);
  return decode_to_utf8(body, charset_of(content_type));
}

asio::awaitable<Response> send(Request request) {
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw TransportError("the HTTP client could not start a transfer");

  Response response;
  Exchange exchange;
  exchange.body = &response.body;
  exchange.max_answer = request.max_answer;
  exchange.source = request.source;
  exchange.budget = answer_budget(request.max_answer);
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  set(e, CURLOPT_URL, request.url.c_str());
  set(e, CURLOPT_ERRORBUFFER, error_text);
  set(e, CURLOPT_NOSIGNAL, 1L);
  set(e, CURLOPT_PROTOCOLS_STR, "http,https");
  if (request.url.starts_with("https:")) set(e, CURLOPT_SSL_CTX_FUNCTION, &without_key_log);
  set(e, CURLOPT_WRITEFUNCTION, &append_body);
  set(e, CURLOPT_WRITEDATA, &exchange);
  set(e, CURLOPT_HEADERFUNCTION, &check_header);
  set(e, CURLOPT_HEADERDATA, &exchange);
  // libcurl applies its default connect time-out (300 s, TLS handshake included) only when it
  // happens to run; its event-driven interface arms a timer for the connect phase only when
  // the time-out is set. Set to the same value, it holds while the peer stays silent.
  set(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(CONNECT_TIMEOUT.count()));
  set(e, CURLOPT_TIMEOUT_MS, static_cast<long>(REQUEST_DEADLINE.count() * 1000));
  // The debug callback is curl's one view of the answer's bytes as they arrive, framing
  // included; it receives them only in verbose mode, and then writes nothing itself.
  set(e, CURLOPT_DEBUGFUNCTION, &count_answer_bytes);
  set(e, CURLOPT_DEBUGDATA, &exchange);
  set(e, CURLOPT_VERBOSE, 1L);
  // An empty proxy overrides http_proxy, ALL_PROXY and the like.
  if (request.direct) set(e, CURLOPT_PROXY, "");
  if (request.check_peer) {
    exchange.check_peer = &request.check_peer;
    set(e, CURLOPT_PREREQFUNCTION, &check_peer);
    set(e, CURLOPT_PREREQDATA, &exchange);
  }

  // curl would announce large bodies with "Expect: 100-continue" and wait for the server's
  // go-ahead; the services expect the body straight away.
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& line : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) throw TransportError("out of memory building the request");
    headers.release();
    headers.reset(grown);
  }
  if (request.method == "POST") {
    curl_slist* grown = curl_slist_append(headers.get(), "Expect:");
    if (grown == nullptr) throw TransportError("out of memory building the request");
    headers.release();
    headers.reset(grown);
    set(e, CURLOPT_POST, 1L);
    // Large bodies go out in large pieces: each piece costs a trip through the event loop.
    set(e, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024 * 1024);
    if (request.source != nullptr) {
      set(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.source->length()));
      set(e, CURLOPT_READFUNCTION, &read_body);
      set(e, CURLOPT_READDATA, &exchange);
    } else {
      set(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      set(e, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
    }
  } else if (request.method != "GET") {
    throw TransportError("unsupported request method " + request.method);
  }
  if (headers) set(e, CURLOPT_HTTPHEADER, headers.get());

  auto transfer = std::make_shared<Transfer>(co_await asio::this_coro::executor, e);
  exchange.transfer = transfer.get();
  transfer->stop_when_set(exchange.budget_failure);
  const auto started = std::chrono::steady_clock::now();
  const CURLcode result = co_await transfer->async_run(asio::use_awaitable);

  if (exchange.source_failed) throw SourceError(exchange.source->failure());
  if (!exchange.peer_refusal.empty()) throw PeerRefused(exchange.peer_refusal);
  if (!exchange.framing_failure.empty()) throw TransportError(exchange.framing_failure);
  // Past a budget, nothing of the answer is kept, whatever had arrived.
  if (!exchange.budget_failure.empty()) throw TransportError(exchange.budget_failure);
  if (result == CURLE_OPERATION_TIMEDOUT && transfer->failure().empty() &&
      std::chrono::steady_clock::now() - started >= REQUEST_DEADLINE)
    throw TransportError("the request took longer than " + duration_text(REQUEST_DEADLINE) +
                         "; gave up");
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
  char* content_type = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
      content_type != nullptr)
    response.content_type = content_type;

  // curl ends a header or trailer line it will not hold whole as "out of memory": a peer
  // that never ends a line, seldom a machine that has run out.
  if (result == CURLE_OUT_OF_MEMORY ||
      (result != CURLE_OK && std::string_view(error_text).starts_with("Out of memory")))
    throw TransportError(
        "the answer has a header or trailer line longer than the client holds (or memory ran "
        "out); gave up");
  if (result != CURLE_OK) {
    std::string message = !exchange.answer_failure.empty() ? exchange.answer_failure
                          : !transfer->failure().empty()   ? transfer->failure()
                          : error_text[0] != '\0'          ? std::string(error_text)
                                                  : std::string(curl_easy_strerror(result));
    if (response.status == 0) throw TransportError(message);
    response.body_error = std::move(message);
  }
  co_return response;
}

}  // namespace net
