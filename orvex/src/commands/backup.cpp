#include "commands/backup.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <boost/algorithm/string/replace.hpp>
#include <boost/multiprecision/cpp_int.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>

#include "args.h"
#include "commands/help.h"
#include "network/credentials.h"
#include "network/file_name.h"
#include "network/http_client.h"
#include "network/json_answer.h"
#include "network/progress.h"
#include "network/socket_owner.h"
#include "network/terminal_text.h"
#include "network/upload_body.h"
#include "network/url.h"
#include "output.h"
#include "service_urls.h"
#include "utf8.h"
#include "utilities.h"

namespace backup {

namespace {

std::string s(std::string_view text) { return std::string(text); }

// The messages of the backup client: stream, then the pieces in order.
Line not_signed_in() {
  return line(Stream::out, RED, BOLD,
              "Please authenticate with your Vantre ID before using orvex's Backup function",
              RESET);
}
Line no_file_name() { return line(Stream::err, "No filename found"); }
Line bad_file_name() { return line(Stream::err, "Invalid filename"); }
Line refused() { return line(Stream::err, RED, BOLD, "Invalid credentials", RESET); }
Line usage_header() {
  return line(Stream::out, GREEN, BOLD, UNDERLINE, "Vantre Cloud - Usage", RESET);
}
Line quota_warning(std::string_view percent) {
  return line(Stream::out, YELLOW, BOLD, "Warning: You used over 85% of your storage quota (",
              percent, "%).", RESET);
}

/// A failure the service protocol leaves open ends the command with an error report.
[[noreturn]] void give_up(const std::string& message) { throw std::runtime_error(message); }

// The most answer-body bytes each request takes, far above any real answer: a usage answer is
// a small JSON object, an upload answer a line of text.
constexpr std::size_t MAX_USAGE_ANSWER = 1u << 20;
constexpr std::size_t MAX_UPLOAD_ANSWER = 64u << 10;

std::string decimal(unsigned __int128 number) {
  return boost::multiprecision::uint128_t(number).str();
}

std::string size_text(std::uint64_t size) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return format_size(static_cast<std::int64_t>(size > largest ? largest : size));
}

template <typename T>
T quota_member(const nlohmann::json& answer, const char* name) {
  const nlohmann::json::json_pointer path("/data/storage_quota/" + std::string(name));
  std::optional<T> value;
  // Only an integer number of the type's range qualifies, as a member's JSON text read as a
  // decimal integer would; anything else (however nested) is refused without being written out.
  if (answer.contains(path)) {
    const nlohmann::json& member = answer.at(path);
    if (member.is_number_unsigned()) {
      const auto number = member.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        value = static_cast<T>(number);
    } else if (member.is_number_integer()) {
      const auto number = member.get<std::int64_t>();
      if (number >= 0 || std::numeric_limits<T>::is_signed) value = static_cast<T>(number);
    }
  }
  if (!value) {
    give_up(std::string(
                "The usage answer of the backup service has no whole number data.storage_quota.") +
            name + " in the range " + std::to_string(std::numeric_limits<T>::min()) + ".." +
            std::to_string(std::numeric_limits<T>::max()));
  }
  return *value;
}

/// Sends `request` and returns the answer's body as text; any failure ends the command with an
/// error report.
boost::asio::awaitable<std::string> fetch_text(net::Request request, std::string_view what) {
  // The backup service runs on this machine: its requests (and the token in their address)
  // never go through a proxy, whatever the environment names.
  request.direct = true;
  // The token is in the address: only a service run by a trusted user may receive it.
  request.check_peer = [](const std::string& ip, int port, const std::string& local_ip,
                          int local_port) noexcept {
    try {
      return backup_service_refusal(ip, port, local_ip, local_port);
    } catch (const net::SocketTableUnreadable& e) {
      return std::string("the backup service at ") + s(BACKUP_BASE_URL) +
             " cannot be checked: " + e.what() + "; credentials not sent";
    } catch (...) {
      return std::string("the backup service at ") + s(BACKUP_BASE_URL) +
             " could not be checked; credentials not sent";
    }
  };
  try {
    const net::Response response = co_await net::send(std::move(request));
    co_return response.text();
  } catch (const net::PeerRefused& e) {
    give_up(e.what());
  } catch (const net::SourceError& e) {
    give_up(std::string("Cannot upload ") + e.what());
  } catch (const net::BodyError& e) {
    // (The client's error texts can carry what the peer sent: escaped like service text.)
    give_up("Cannot read the answer to the " + s(what) + ": " + escape_controls(e.what()));
  } catch (const std::exception& e) {
    give_up("The " + s(what) + " to " + s(BACKUP_BASE_URL) +
            " failed: " + escape_controls(e.what()));
  }
}

}  // namespace

bool trusted_service_owner(uid_t owner, std::string_view trusted_users) {
  if (owner == 0 || owner == getuid() || owner == geteuid()) return true;
  std::size_t start = 0;
  while (start < trusted_users.size()) {
    const std::size_t end = std::min(trusted_users.find(',', start), trusted_users.size());
    const std::string name(trusted_users.substr(start, end - start));
    start = end + 1;
    if (name.empty()) continue;
    passwd entry{}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_uid == owner)
      return true;
  }
  return false;
}

std::string backup_service_refusal(const std::string& ip, int port, const std::string& local_ip,
                                   int local_port) {
  // Whoever accepts the connection reads the request head, and the token in it. The socket
  // checked is the server's end of this very connection (whoever listens at the address now
  // may not be who accepted it), once a process has accepted it: until then the kernel shows
  // the listener's maker only. A service takes its connections at once; it is given a second.
  constexpr auto accept_wait = std::chrono::seconds(1);
  const auto give_up_at = std::chrono::steady_clock::now() + accept_wait;
  std::vector<net::ServerEnd> ends;
  for (;;) {
    ends = net::server_ends(ip, port, local_ip, local_port);
    if (ends.empty()) return backup_service_refusal(std::vector<uid_t>{});
    if (std::all_of(ends.begin(), ends.end(), [](const auto& end) { return end.accepted(); }))
      break;
    if (std::chrono::steady_clock::now() >= give_up_at)
      return "the backup service at " + s(BACKUP_BASE_URL) +
             " has not taken the connection within a second; credentials not sent";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The accepting process's user, and every process that holds the socket now (one that
  // accepted it may have handed it on, as inetd does).
  std::vector<uid_t> owners;
  std::vector<unsigned long> inodes;
  for (const net::ServerEnd& end : ends) {
    owners.push_back(end.uid);
    inodes.push_back(end.inode);
  }
  const net::SocketHolders holders = net::socket_holders(inodes);
  if (holders.found.empty() && !holders.hidden)
    return "the backup service at " + s(BACKUP_BASE_URL) +
           " cannot be checked: no process that orvex can see holds its end of the connection; "
           "credentials not sent";
  for (const net::SocketHolder& holder : holders.found)
    owners.insert(owners.end(), holder.uids.begin(), holder.uids.end());
  return backup_service_refusal(owners);
}

std::string backup_service_refusal(const std::vector<uid_t>& owners) {
  if (owners.empty())
    return "the backup service at " + s(BACKUP_BASE_URL) +
           " cannot be checked: the kernel's socket tables show no socket at its end of the "
           "connection; credentials not sent";
  for (const uid_t owner : owners) {
    if (trusted_service_owner(owner, BACKUP_SERVICE_USERS)) continue;
    std::string name = std::to_string(owner);
    passwd entry{}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
      name = found->pw_name;
    return "the backup service at " + s(BACKUP_BASE_URL) + " belongs to user " +
           escape_controls(name) + ", not to a trusted user; credentials not sent";
  }
  return {};
}

std::string user_segment(const Credentials& credentials) {
  return net::encode_path_segment(credentials.username) + "@" +
         net::encode_path_segment(credentials.token);
}

unsigned __int128 usage_percent(std::uint64_t used, std::uint64_t max) {
  if (max == 0) return 0;
  // Exact: ceil(used * 100 / max) without the rounding errors of a floating-point quotient.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(used) * 100;
  return (scaled + max - 1) / max;
}

boost::asio::awaitable<void> main() {
  Credentials credentials;
  try {
    credentials = Credentials::read();
  } catch (const CredentialsUnusable& e) {
    give_up(e.what());
  } catch (const std::exception&) {
    write(not_signed_in());
    co_return;
  }
  const std::string& subcommand = ARGS->subcommand;
  if (subcommand == "add") {
    co_await add(std::move(credentials));
  } else if (subcommand == "status") {
    co_await status(std::move(credentials));
  } else if (subcommand == "restore" || subcommand == "upload" || subcommand == "remove" ||
             subcommand == "list") {
    // Recognised; nothing to do yet.
  } else {
    help();
  }
}

boost::asio::awaitable<void> add(Credentials credentials) {
  const std::vector<std::string>& words = ARGS->args;
  if (words.size() < 3) give_up("No file given: use \"orvex backup add FILE\"");

  const std::string path = make_absolute_path(words[2]);
  const std::optional<std::string> name = file_name_of(path);
  if (!name) fail(no_file_name());
  if (!is_valid_utf8(*name)) fail(bad_file_name());
  if (!is_valid_utf8(path)) give_up("The path of the file is not valid UTF-8");
  write(line(Stream::out, escape_controls(path)));

  const std::string address = s(BACKUP_BASE_URL) + "upload/" + user_segment(credentials) +
                              "?filename=" + net::encode_query_value(*name);
  const std::unique_ptr<net::BodySource> body = open_upload(path);
  // (Built outside the co_await expression: GCC 12 cannot keep the temporaries of a braced
  // list alive across a suspension.)
  std::vector<std::string> headers{"Content-Type: multipart/form-data"};
  net::Request request = net::Request::post(address, std::move(headers), *body, MAX_UPLOAD_ANSWER);
  const std::string answer = co_await fetch_text(std::move(request), "upload");
  write(line(Stream::out, escape_controls(answer)));
}

boost::asio::awaitable<void> status(Credentials credentials) {
  const std::string text = co_await fetch_text(
      net::Request::get(s(BACKUP_BASE_URL) + "/status/" + user_segment(credentials),
                        MAX_USAGE_ANSWER),
      "usage request");

  std::uint64_t max = 0, used = 0;
  std::int64_t left = 0;
  const net::JsonAnswer read = net::read_json(text);
  if (read.kind == net::JsonAnswer::Kind::unreadable)
    give_up(
        "The usage answer of the backup service has no whole numbers data.storage_quota.max, "
        "used and left that can be read: " +
        read.problem);
  if (read.kind == net::JsonAnswer::Kind::value) {
    const nlohmann::json& answer = read.value;
    if (answer.is_object() && answer.contains("data") && answer["data"].is_string()) {
      const auto& data = answer["data"].get_ref<const std::string&>();
      if (data == "Invalid credentials" || data == "Invalid username") fail(refused());
    }
    max = quota_member<std::uint64_t>(answer, "max");
    used = quota_member<std::uint64_t>(answer, "used");
    left = quota_member<std::int64_t>(answer, "left");
  }

  write(usage_header());
  const unsigned __int128 percent = usage_percent(used, max);

  {
    ProgressBar bar(max, Stream::err);
    std::string style(USAGE_TEMPLATE);
    boost::algorithm::replace_all(style, "{used}", size_text(used));
    boost::algorithm::replace_all(style, "{max}", size_text(max));
    boost::algorithm::replace_all(style, "{left}", format_size(left));
    bar.set_style(std::move(style), ProgressChars{'=', '>', '-'});
    bar.set_position(used);

    write(percent > QUOTA_WARNING_PERCENT ? quota_warning(decimal(percent)) : line(Stream::out));
  }
}

}  // namespace backup
