#include "commands/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "args.h"
#include "commands/help.h"
#include "credentials.h"
#include "file_reader.h"
#include "net/http_client.h"
#include "net/json_answer.h"
#include "net/url.h"
#include "output.h"
#include "progress.h"
#include "service_urls.h"
#include "terminal_text.h"
#include "utf8.h"
#include "utilities.h"

namespace backup {

namespace {

std::string s(std::string_view text) { return std::string(text); }

// The messages of the backup client: stream, then the pieces in order.
Line not_signed_in() {
  return line(Stream::out, RED, BOLD,
              "Please authenticate with your Vantre ID before using orvex's Backup function", RESET);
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

/// The last component of an absolute path, as a path library names it: repeated slashes and
/// "." components do not count; none when the path is the root or ends in "..".
std::optional<std::string> file_name_of(std::string_view path) {
  std::optional<std::string> last;
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t slash = path.find('/', i);
    const std::string_view part =
        path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    if (!part.empty() && part != ".") last = std::string(part);
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

// The most answer-body bytes each request takes, far above any real answer: a usage answer is
// a small JSON object, an upload answer a line of text.
constexpr std::size_t MAX_USAGE_ANSWER = 1u << 20;
constexpr std::size_t MAX_UPLOAD_ANSWER = 64u << 10;

/// The file to upload, read from disk piece by piece while it is sent, so that memory stays
/// bounded whatever its size. Its length is taken when it is opened; a file that is found
/// shorter or longer while it is sent fails the upload, before its last byte goes out.
class FileBody final : public net::BodySource {
 public:
  FileBody(std::string path, int fd, std::uint64_t length)
      : path_(std::move(path)), fd_(fd), length_(length) {}
  ~FileBody() override { close(fd_); }
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  std::uint64_t length() const override { return length_; }

  long read(char* buffer, std::size_t size) noexcept override {
    const std::uint64_t left = length_ - offset_;
    if (left == 0) return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = pread(fd_, buffer + got, want - got, static_cast<off_t>(offset_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail("cannot read it: ", std::strerror(errno));
      if (n == 0) return fail("it became shorter while it was sent");
      got += static_cast<std::size_t>(n);
    }
    offset_ += got;
    // Before the last piece goes out: the file must end where it ended when it was opened.
    if (offset_ == length_) {
      char probe;
      ssize_t n;
      do n = pread(fd_, &probe, 1, static_cast<off_t>(length_));
      while (n < 0 && errno == EINTR);
      if (n > 0) return fail("it became longer while it was sent");
    }
    return static_cast<long>(got);
  }

  std::string failure() const override { return failure_; }

 private:
  long fail(const char* why, const char* detail = "") noexcept {
    try {
      failure_ = path_ + ": " + why + detail + "; the upload was broken off";
    } catch (...) {
    }
    return -1;
  }

  std::string path_;
  int fd_;
  std::uint64_t length_;
  std::uint64_t offset_ = 0;
  std::string failure_;
};

/// A small file's bytes, read whole before they are sent.
class LoadedBody final : public net::BodySource {
 public:
  explicit LoadedBody(std::string bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t length() const override { return bytes_.size(); }

  long read(char* buffer, std::size_t size) noexcept override {
    const std::size_t n = std::min(size, bytes_.size() - offset_);
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return static_cast<long>(n);
  }

  std::string failure() const override { return {}; }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

// A file that gives at most this size is read whole (up to this many bytes) before the upload
// starts. The sizes of the kernel's files (/proc, /sys) are not their contents' (0, or a page)
// and their contents are made as they are read: only reading to the end tells how long the
// body is. Larger files are sent from disk as they are read (FileBody).
constexpr std::size_t READ_WHOLE_UP_TO = 16u << 20;

/// Opens `path` for the upload: a regular file only (opened without blocking, so that a FIFO
/// cannot hold the command up, and checked on the open descriptor).
std::unique_ptr<net::BodySource> open_upload(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) give_up("Cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) give_up("Cannot upload " + path + ": it is not a regular file");
  const OpenedFile file = open_regular_file(path);
  if (file.error != 0) give_up("Cannot read " + path + ": " + std::strerror(file.error));
  if (file.not_regular) give_up("Cannot upload " + path + ": it is not a regular file");
  if (fstat(file.fd, &st) != 0) st.st_size = 0;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > READ_WHOLE_UP_TO) return std::make_unique<FileBody>(path, file.fd, size);

  FileContents contents = read_to_end(file.fd, READ_WHOLE_UP_TO, static_cast<std::size_t>(size));
  close(file.fd);
  if (contents.error != 0) give_up("Cannot read " + path + ": " + std::strerror(contents.error));
  if (contents.over_limit)
    give_up("Cannot upload " + path + ": it became longer than " +
            net::byte_count_text(READ_WHOLE_UP_TO) + " while it was read, although its size was " +
            std::to_string(size) + " bytes");
  return std::make_unique<LoadedBody>(std::move(contents.bytes));
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string decimal(unsigned __int128 number) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(number % 10)));
    number /= 10;
  } while (number != 0);
  return digits;
}

std::string size_text(std::uint64_t size) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return format_size(static_cast<std::int64_t>(size > largest ? largest : size));
}

template <typename T>
T quota_member(const nlohmann::json& answer, const char* name) {
  const nlohmann::json* quota = nullptr;
  if (answer.is_object() && answer.contains("data") && answer["data"].is_object() &&
      answer["data"].contains("storage_quota") && answer["data"]["storage_quota"].is_object())
    quota = &answer["data"]["storage_quota"];
  std::optional<T> value;
  // Only an integer number of the type's range qualifies, as a member's JSON text read as a
  // decimal integer would; anything else (however nested) is refused without being written out.
  if (quota != nullptr && quota->contains(name)) {
    const nlohmann::json& member = (*quota)[name];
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
  try {
    const net::Response response = co_await net::send(std::move(request));
    co_return response.text();
  } catch (const net::SourceError& e) {
    give_up(std::string("Cannot upload ") + e.what());
  } catch (const net::BodyError& e) {
    // (The client's error texts can carry what the peer sent: escaped like service text.)
    give_up("Cannot read the answer to the " + s(what) + ": " + escape_controls(e.what()));
  } catch (const std::exception& e) {
    give_up("The " + s(what) + " to " + s(BACKUP_BASE_URL) + " failed: " + escape_controls(e.what()));
  }
}

}  // namespace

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
  write(line(Stream::out, path));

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
    ProgressBar bar(max, stderr);
    std::string style = replace_all(s(USAGE_TEMPLATE), "{used}", size_text(used));
    style = replace_all(std::move(style), "{max}", size_text(max));
    style = replace_all(std::move(style), "{left}", format_size(left));
    bar.set_style(std::move(style), ProgressChars{'=', '>', '-'});
    bar.set_position(used);

    write(percent > QUOTA_WARNING_PERCENT ? quota_warning(decimal(percent))
                                          : line(Stream::out));
  }
}

}  // namespace backup
