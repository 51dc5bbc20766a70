#include "credentials.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <system_error>
#include <vector>

#include "file_reader.h"
#include "home_directory.h"
#include "output.h"
#include "terminal_text.h"
#include "utf8.h"
#include "yaml_scalar.h"

namespace {

constexpr std::string_view CONFIG_DIR = "vantre-id";
constexpr std::string_view CREDENTIALS_FILE = "credentials.yml";

std::string join(std::string base, std::string_view component) {
  if (!base.empty() && base.back() != '/') base += '/';
  base += component;
  return base;
}

std::optional<std::string> config_dir() {
  const auto home = home_directory();
  if (!home) return std::nullopt;
  return join(join(*home, ".config"), CONFIG_DIR);
}

/// The platform's description of `error`: its message and " (os error N)".
std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// The messages of the save step: stream, then the pieces in order. None of them changes the
// exit status of the sign-in.
Line no_home() {
  return line(Stream::err, RED, BOLD, "Error while creating config directory:", DEFAULT_FG,
              " Home directory not found.", RESET);
}
Line directory_not_created(std::string_view error) {
  return line(Stream::err, RED, BOLD, "Error while creating config directory:", DEFAULT_FG, " ",
              error, RESET);
}
Line already_present(std::string_view path) {
  return line(Stream::out, YELLOW, BOLD, "credentials.yml already exists at ", quote_path(path),
              RESET);
}
Line not_serialised(std::string_view error) {
  return line(Stream::err, RED, BOLD, "Error while serializing data:", DEFAULT_FG, " ", error,
              RESET);
}
Line not_written(std::string_view error) {
  return line(Stream::err, RED, BOLD, "Error while writing file:", DEFAULT_FG, " ", error, RESET);
}
Line saved(std::string_view path) {
  return line(Stream::out, GREEN, BOLD, "Credentials saved successfully to ", quote_path(path),
              RESET);
}

std::string document(const Credentials& c, bool force_double_quotes) {
  return "username: " + yaml_scalar(c.username, force_double_quotes) +
         "\ntoken: " + yaml_scalar(c.token, force_double_quotes) + "\n";
}

// ---- reading -------------------------------------------------------------------------------

// yaml-cpp reports a plain "~", "null", "Null" or "NULL" value as a null node without its
// text; recover the word from the document at the node's position.
std::string null_text(std::string_view doc, const YAML::Mark& mark) {
  if (mark.pos < 0 || static_cast<std::size_t>(mark.pos) >= doc.size()) return {};
  const std::string_view at = doc.substr(static_cast<std::size_t>(mark.pos));
  for (const std::string_view word : {"~", "null", "Null", "NULL"}) {
    if (!at.starts_with(word)) continue;
    std::string_view after = at.substr(word.size());
    if (!after.empty() &&
        std::string_view(" \t\r\n,]}#").find(after.front()) == std::string_view::npos)
      continue;
    while (!after.empty() && (after.front() == ' ' || after.front() == '\t'))
      after.remove_prefix(1);
    if (!after.empty() && after.front() == ':') return {};  // the next key, not our value
    return std::string(word);
  }
  return {};
}

// The most a credentials file may hold: several times what the save step can write from the
// largest approval answer taken (net::Request::max_answer of the poll), far above any real one.
constexpr std::size_t MAX_CREDENTIALS_SIZE = 8u << 20;

// Only a regular file is read (see open_regular_file), at most MAX_CREDENTIALS_SIZE bytes.
std::string read_file(const std::string& path) {
  const OpenedFile file = open_regular_file(path);
  if (file.error != 0)
    throw CredentialsError("cannot open " + path + ": " + os_error_text(file.error));
  if (file.not_regular) throw CredentialsError(path + " is not a regular file");
  FileContents contents = read_to_end(file.fd, MAX_CREDENTIALS_SIZE);
  close(file.fd);
  if (contents.error != 0)
    throw CredentialsError("cannot read " + path + ": " + os_error_text(contents.error));
  if (contents.over_limit)
    throw CredentialsError(path + " is larger than " + std::to_string(MAX_CREDENTIALS_SIZE) +
                           " bytes");
  return std::move(contents.bytes);
}

// Missing directories are made for the owner only (0700, as the XDG base directory rules ask
// of a configuration directory): whoever can write to one of them could put a credentials
// file of their own in place. The process mask narrows the library's 0777 for the call; no
// other thread creates files meanwhile. Returns 0 or the errno of the failure.
int make_directories(const std::string& path) {
  const mode_t previous_mask = umask(077);
  std::error_code error;
  std::filesystem::create_directories(path, error);
  umask(previous_mask);
  return error.value();
}

}  // namespace

std::string serialize_credentials(const Credentials& credentials) {
  if (!is_valid_utf8(credentials.username) || !is_valid_utf8(credentials.token))
    throw CredentialsError("the user name or the token is not valid UTF-8");
  for (const bool force_double_quotes : {false, true}) {
    std::string text = document(credentials, force_double_quotes);
    try {
      const Credentials back = parse_credentials(text);
      if (back.username == credentials.username && back.token == credentials.token) return text;
    } catch (const CredentialsError&) {
    }
  }
  throw CredentialsError("the values cannot be written so that they read back unchanged");
}

Credentials parse_credentials(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::string doc(text);
  std::vector<YAML::Node> documents;
  try {
    documents = YAML::LoadAll(doc);
  } catch (const YAML::Exception& e) {
    throw CredentialsError(std::string("not a YAML document: ") + e.what());
  }
  if (documents.size() != 1)
    throw CredentialsError(documents.empty() ? "the file holds no YAML document"
                                             : "the file holds more than one YAML document");
  const YAML::Node& root = documents.front();
  if (!root.IsMap()) throw CredentialsError("the document's root is not a mapping");

  Credentials result;
  int usernames = 0, tokens = 0;
  for (const auto& entry : root) {
    if (!entry.first.IsScalar()) continue;
    const std::string& key = entry.first.Scalar();
    std::string* field = key == "username" ? &result.username
                         : key == "token"  ? &result.token
                                           : nullptr;
    if (field == nullptr) continue;
    ++(key == "username" ? usernames : tokens);
    const YAML::Node& value = entry.second;
    if (value.IsScalar())
      *field = value.Scalar();
    else if (value.IsNull())
      *field = null_text(doc, value.Mark());
    else
      throw CredentialsError("the value of " + key + " is not a text");
  }
  if (usernames != 1)
    throw CredentialsError(usernames == 0 ? "missing key username" : "key username given twice");
  if (tokens != 1)
    throw CredentialsError(tokens == 0 ? "missing key token" : "key token given twice");
  return result;
}

Credentials Credentials::read() {
  const auto dir = config_dir();
  if (!dir) throw CredentialsError("no home directory");
  const std::string path = join(*dir, CREDENTIALS_FILE);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw CredentialsError(path + ": " + os_error_text(errno));
  if (!S_ISREG(st.st_mode)) throw CredentialsError(path + " is not a regular file");
  const std::string text = read_file(path);
  if (!is_valid_utf8(text)) throw CredentialsError(path + " is not valid UTF-8");
  return parse_credentials(text);
}

void save_credentials(const std::string& username, const std::string& token) {
  const auto dir = config_dir();
  if (!dir) {
    write(no_home());
    return;
  }
  struct stat st {};
  if (stat(dir->c_str(), &st) != 0) {
    if (const int error = make_directories(*dir); error != 0)
      write(directory_not_created(os_error_text(error)));
  }

  const std::string path = join(*dir, CREDENTIALS_FILE);
  if (stat(path.c_str(), &st) == 0) {
    write(already_present(path));
    return;
  }

  std::string text;
  try {
    text = serialize_credentials(Credentials{username, token});
  } catch (const CredentialsError& e) {
    write(not_serialised(e.what()));
    return;
  }

  // Exclusive creation: whatever appeared at the path since the check above (a file, a
  // symbolic link) is neither followed nor overwritten.
  int error = 0;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    // Another sign-in created the file since the check above: it is there now, as if it had
    // been there before. (A dangling link stays an error: nothing readable stands there.)
    if (error == EEXIST && stat(path.c_str(), &st) == 0) {
      write(already_present(path));
      return;
    }
  } else {
    std::size_t done = 0;
    while (done < text.size() && error == 0) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno != EINTR) error = errno;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 && error == 0) error = errno;
    // A half-written file would stand in the way of every later sign-in; it is ours, remove it.
    if (error != 0) unlink(path.c_str());
  }
  if (error != 0) {
    write(not_written(os_error_text(error)));
    return;
  }
  write(saved(path));
}
