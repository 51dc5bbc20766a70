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
#include <regex>
#include <vector>

#include "utf8.h"
#include "output.h"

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

// ---- writing YAML scalars ------------------------------------------------------------------
//
// The values are written here rather than through yaml-cpp's emitter: that emitter marks every
// literal block with plain chomping (a text without a final line break then reads back with
// one), cannot write a literal block whose first line starts with a space, and writes texts
// such as 123 unquoted, so they would read back as numbers elsewhere. Each choice below is
// checked by reading the document back with yaml-cpp before it is used.

// Texts that a YAML 1.1 or 1.2 reader resolves to null, a boolean, a number or another
// special value when written plain.
const std::regex& special_plain_scalar() {
  static const std::regex re(
      "~|null|Null|NULL"
      "|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      "|[-+]?(0b[01_]+|0[0-7_]+|0|[1-9][0-9_]*|0x[0-9a-fA-F_]+|[1-9][0-9_]*(:[0-5]?[0-9])+)"
      "|[-+]?([0-9][0-9_]*)?\\.[0-9._]*([eE][-+]?[0-9]+)?"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*"
      "|[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?"
      "|0o[0-7]+|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)|=|<<",
      std::regex::optimize);
  return re;
}

// Code points that YAML does not allow to stand as themselves, or that some readers take as
// line breaks: C0 controls other than tab and line feed, DEL, C1 controls, U+2028, U+2029,
// U+FEFF, U+FFFE and U+FFFF.
bool needs_escape_at(std::string_view text, std::size_t i, std::size_t* length) {
  const auto c = static_cast<unsigned char>(text[i]);
  *length = 1;
  if (c < 0x80) return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
  *length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  const std::string_view seq = text.substr(i, *length);
  if (c == 0xC2) return static_cast<unsigned char>(seq[1]) < 0xA0;
  return seq == "\xE2\x80\xA8" || seq == "\xE2\x80\xA9" || seq == "\xEF\xBB\xBF" ||
         seq == "\xEF\xBF\xBE" || seq == "\xEF\xBF\xBF";
}

bool only_printable(std::string_view text, bool allow_line_feed) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    if (needs_escape_at(text, i, &length)) return false;
    if (text[i] == '\n' && !allow_line_feed) return false;
    i += length;
  }
  return true;
}

bool plain_allowed(std::string_view text) {
  if (text.empty() || !only_printable(text, false)) return false;
  if (text.find('\t') != std::string_view::npos) return false;
  if (text.front() == ' ' || text.back() == ' ' || text.back() == ':') return false;
  const char first = text.front();
  if (std::string_view("?:,[]{}#&*!|>'\"%@`").find(first) != std::string_view::npos) return false;
  if (first == '-' && (text.size() == 1 || !std::isalnum(static_cast<unsigned char>(text[1]))))
    return false;
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos)
    return false;
  // std::regex matches recursively, one stack frame per character: a long run of digits from a
  // service would overflow the stack. Every special form longer than a few characters is made
  // of the characters below only, so a long text of them is simply quoted.
  if (text.size() > 32)
    return text.find_first_not_of("0123456789abcdefABCDEFxob_.:+-") != std::string_view::npos;
  return !std::regex_match(text.begin(), text.end(), special_plain_scalar());
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string double_quoted(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const bool escape = needs_escape_at(text, i, &length);
    const auto c = static_cast<unsigned char>(text[i]);
    if (!escape) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        out += text.substr(i, length);
      }
    } else if (length == 1 || c == 0xC2) {
      const unsigned code = length == 1 ? c : static_cast<unsigned char>(text[i + 1]);
      out += "\\x";
      out += HEX[code >> 4];
      out += HEX[code & 0x0F];
    } else {
      const std::string_view seq = text.substr(i, length);
      out += seq == "\xE2\x80\xA8"   ? "\\L"
             : seq == "\xE2\x80\xA9" ? "\\P"
             : seq == "\xEF\xBB\xBF" ? "\\uFEFF"
             : seq == "\xEF\xBF\xBE" ? "\\uFFFE"
                                     : "\\uFFFF";
    }
    i += length;
  }
  out += '"';
  return out;
}

// A literal block after "key: ": header line, then each line indented by two spaces.
std::string literal_block(std::string_view text) {
  std::size_t trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') ++trailing;
  std::string out = "|";
  if (text.front() == ' ' || text.front() == '\n') out += '2';
  out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
  std::string_view rest = text;
  if (trailing > 0) rest.remove_suffix(1);  // the last line feed ends the last line
  while (true) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    out += '\n';
    if (!line.empty()) {
      out += "  ";
      out += line;
    }
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return out;
}

std::string yaml_scalar(std::string_view text, bool force_double_quotes) {
  if (force_double_quotes) return double_quoted(text);
  if (text.find('\n') != std::string_view::npos)
    return only_printable(text, true) ? literal_block(text) : double_quoted(text);
  if (plain_allowed(text)) return std::string(text);
  if (only_printable(text, false)) return single_quoted(text);
  return double_quoted(text);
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

// Only a regular file is read: opened without blocking (a FIFO would wait for a writer) and
// checked on the open descriptor, so that a device or a FIFO swapped in after the metadata
// check is not read either; at most MAX_CREDENTIALS_SIZE bytes.
std::string read_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw CredentialsError("cannot open " + path + ": " + os_error_text(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw CredentialsError(path + " is not a regular file");
  }
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      throw CredentialsError("cannot read " + path + ": " + os_error_text(error));
    }
    if (text.size() + static_cast<std::size_t>(n) > MAX_CREDENTIALS_SIZE) {
      close(fd);
      throw CredentialsError(path + " is larger than " + std::to_string(MAX_CREDENTIALS_SIZE) +
                             " bytes");
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// Missing directories are made for the owner only (0700, as the XDG base directory rules ask
// of a configuration directory): whoever can write to one of them could put a credentials
// file of their own in place.
int make_directories(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return 0;
  int error = errno;
  if (error == ENOENT) {
    const std::size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0) {
      if (const int parent = make_directories(path.substr(0, slash)); parent != 0) return parent;
      if (mkdir(path.c_str(), 0700) == 0) return 0;
      error = errno;
    }
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return error;
}

}  // namespace

std::optional<std::string> home_directory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
  return std::string(found->pw_dir);
}

namespace {

// The escaped form shared by the path messages and service text: C0 and C1 controls and DEL
// as "\n", "\r", "\t", "\0" or "\u{1b}", bytes that are not UTF-8 as "\xff"; with
// `quotes`, also double quotes and backslashes escaped.
std::string escape(std::string_view text, bool quotes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (quotes && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u{";
      if (c >= 0x10) out += HEX[c >> 4];
      out += HEX[c & 0x0F];
      out += '}';
    } else if (c >= 0x80) {
      // Keep whole UTF-8 sequences apart from controls; show stray bytes as escapes.
      std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (i + length <= text.size() && is_valid_utf8(text.substr(i, length))) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (c == 0xC2 && next < 0xA0) {
          // U+0080..U+009F are control characters too.
          out += "\\u{";
          out += HEX[next >> 4];
          out += HEX[next & 0x0F];
          out += '}';
          ++i;
          continue;
        }
        out += text.substr(i, length);
        i += length - 1;
      } else {
        out += "\\x";
        out += HEX[c >> 4];
        out += HEX[c & 0x0F];
      }
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string quote_path(std::string_view path) { return '"' + escape(path, true) + '"'; }

std::string escape_controls(std::string_view text) { return escape(text, false); }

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
  if (!dir) return write(no_home());
  struct stat st {};
  if (stat(dir->c_str(), &st) != 0) {
    if (const int error = make_directories(*dir); error != 0)
      write(directory_not_created(os_error_text(error)));
  }

  const std::string path = join(*dir, CREDENTIALS_FILE);
  if (stat(path.c_str(), &st) == 0) return write(already_present(path));

  std::string text;
  try {
    text = serialize_credentials(Credentials{username, token});
  } catch (const CredentialsError& e) {
    return write(not_serialised(e.what()));
  }

  // Exclusive creation: whatever appeared at the path since the check above (a file, a
  // symbolic link) is neither followed nor overwritten.
  int error = 0;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    // Another sign-in created the file since the check above: it is there now, as if it had
    // been there before. (A dangling link stays an error: nothing readable stands there.)
    if (error == EEXIST && stat(path.c_str(), &st) == 0) return write(already_present(path));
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
  if (error != 0) return write(not_written(os_error_text(error)));
  write(saved(path));
}
