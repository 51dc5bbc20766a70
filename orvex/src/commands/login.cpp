#include "commands/login.h"

#include <boost/asio/this_coro.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "network/credentials.h"
#include "network/http_client.h"
#include "network/interval_timer.h"
#include "network/json_answer.h"
#include "network/terminal_text.h"
#include "network/url.h"
#include "output.h"
#include "service_urls.h"

namespace {

// The most answer-body bytes each request takes, far above any real answer: a sign-in code is
// a short token, an approval a small JSON object. A longer body fails like a cut one.
constexpr std::size_t MAX_CODE_ANSWER = 64u << 10;
constexpr std::size_t MAX_POLL_ANSWER = 1u << 20;

// The messages of the sign-in: stream, then the pieces in order. Text from the service reaches
// the terminal with its control characters escaped; the requests use it unchanged.
Line banner() { return line(Stream::out, BOLD, GREEN, "--- Vantre ID Login ---", RESET); }
Line code_refused() {
  return line(Stream::err, BOLD, RED, " ! ", DEFAULT_FG,
              " Error while requesting login code: Server is not reachable", RESET);
}
Line code_unreadable(std::string_view error) {
  return line(Stream::err, BOLD, RED, " ! ", DEFAULT_FG,
              " Error while requesting login code: ", escape_controls(error), RESET);
}
Line dialog(std::string_view code) {
  return line(Stream::out, "Go to ", BOLD, BLUE, ID_BASE_URL,
              "de/login/oauth_dialog/vtcloud?code=", escape_controls(code), RESET);
}
Line success() { return line(Stream::out, GREEN, BOLD, "Authentication successful", RESET); }
Line identity(const VantreId& id) {
  return line(Stream::out, GREEN, BOLD, "Logged in as ", escape_controls(id.full_name), " (@",
              escape_controls(id.username), ")");
}

/// True while the identity service says the code has not been approved yet.
bool still_pending(const nlohmann::json& answer) {
  const nlohmann::json::json_pointer path("/data/status");
  if (!answer.contains(path)) return false;
  const nlohmann::json& status = answer.at(path);
  return status == "Invalid Code" || status == "Not authenticated";
}

/// Ends the command with the error report `context`, caused by the HTTP client's error `cause`.
/// The client's error text can carry what the peer sent (the subject name of a certificate
/// that does not fit the host): it is escaped for the terminal like any other service text.
[[noreturn]] void fail_request(const std::string& context, const std::exception& cause) {
  try {
    throw std::runtime_error(escape_controls(cause.what()));
  } catch (const std::runtime_error&) {
    std::throw_with_nested(std::runtime_error(context));
  }
}

std::string profile_member(const nlohmann::json& answer, const char* name) {
  const nlohmann::json::json_pointer path("/data/user/" + std::string(name));
  if (!answer.contains(path) || !answer.at(path).is_string())
    throw std::runtime_error(
        std::string(
            "The identity service approved the sign-in, but its answer has no text data.user.") +
        name);
  return answer.at(path).get<std::string>();
}

}  // namespace

boost::asio::awaitable<void> VantreId::login(std::string code) {
  IntervalTimer timer(co_await boost::asio::this_coro::executor, POLL_PERIOD);
  const std::string address =
      net::prepare_url(std::string(ID_BASE_URL) + "api/oauth/callback?code=" + code);

  nlohmann::json answer;
  while (true) {
    std::string text;
    try {
      const net::Response response =
          co_await net::send(net::Request::get(address, MAX_POLL_ANSWER));
      text = response.text();
    } catch (const std::exception& e) {
      fail_request(
          "Failed to poll the sign-in status at " + std::string(ID_BASE_URL) + "api/oauth/callback",
          e);
    }
    net::JsonAnswer read = net::read_json(text);
    // Valid JSON that cannot be read might be the approval: polling on would never end.
    if (read.kind == net::JsonAnswer::Kind::unreadable)
      throw std::runtime_error(
          "The identity service's answer to the sign-in poll cannot be read: " + read.problem);
    if (read.kind == net::JsonAnswer::Kind::value && !still_pending(read.value)) {
      answer = std::move(read.value);
      break;
    }
    co_await timer.tick();
  }

  write(success());
  email = profile_member(answer, "email");
  full_name = profile_member(answer, "full_name");
  profile_picture_url = profile_member(answer, "profile_picture_url");
  username = profile_member(answer, "username");
  token = profile_member(answer, "token");
}

boost::asio::awaitable<void> login() {
  write(banner());

  const std::string request_address = std::string(ID_BASE_URL) + "api/request";
  net::Response response;
  try {
    response = co_await net::send(net::Request::get(request_address, MAX_CODE_ANSWER));
  } catch (const std::exception& e) {
    fail_request("Failed to request a login code from " + request_address, e);
  }
  if (response.status < 200 || response.status > 299) fail(code_refused());
  std::string code;
  try {
    code = response.text();
  } catch (const net::BodyError& e) {
    fail(code_unreadable(e.what()));
  }
  // Without the address nobody can approve the code: polling would never end. (orvex ignores
  // SIGPIPE from its start, so a reader that has gone shows only here, as a failed write.)
  if (!write(dialog(code))) end_process(1);  // reports the write error, as any lost output

  VantreId id;
  co_await id.login(code);

  // What every backup request could not carry is not saved: it would make them all fail.
  if (const char* part = oversized_identity_part(Credentials{id.username, id.token}))
    throw std::runtime_error("The credentials from the identity service were not saved: " +
                             too_long_text(part));
  write(identity(id));
  save_credentials(id.username, id.token);
}
