#include "network/credentials.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <streambuf>
#include <system_error>
#include <vector>

#include "file_reader.h"
#include "network/home_directory.h"
#include "network/terminal_text.h"
#include "network/url.h"
#include "network/yaml_scalar.h"
#include "output.h"
#include "utf8.h"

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

// The YAML reader keeps every piece of a flow collection that stands inside another flow
// collection until that inner one ends (it could turn out to be a key), about a hundred times
// its size in memory. Such collections are limited to MAX_NESTED_FLOW bytes; the two values
// read here are texts and need none.
constexpr std::size_t MAX_NESTED_FLOW = 64u << 10;

// Whether `doc` starts a flow collection at `at` ('[' or '{' outside any flow collection): at
// the start of a node, not inside a plain text such as "a[1]".
bool starts_flow_node(std::string_view doc, std::size_t at) {
  std::size_t i = at;
  auto skip_blanks = [&] {
    const std::size_t before = i;
    while (i > 0 && (doc[i - 1] == ' ' || doc[i - 1] == '\t')) --i;
    return i != before;
  };
  bool blank = skip_blanks();
  // An anchor or a tag may stand before the node: "&a [", "!!seq [". Only a word ended by
  // blanks is looked at, so that each byte is scanned back over once ("x[[[[" stays linear).
  if (blank) {
    std::size_t word = i;
    while (word > 0 && doc[word - 1] != ' ' && doc[word - 1] != '\t' && doc[word - 1] != '\n')
      --word;
    if (word < i && (doc[word] == '&' || doc[word] == '!')) {
      i = word;
      blank = skip_blanks();
    }
  }
  if (i == 0 || doc[i - 1] == '\n') return true;
  const char before = doc[i - 1];
  return blank && (before == ':' || before == '-' || before == '?');
}

/// False when a flow collection inside another flow collection runs longer than
/// MAX_NESTED_FLOW. Quoted texts and comments inside flow collections are skipped; the scan
/// errs on the side of finding a collection, never of missing one.
bool nested_flows_bounded(std::string_view doc) {
  std::size_t depth = 0, nested_from = 0;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const char c = doc[i];
    if (depth >= 2 && i - nested_from > MAX_NESTED_FLOW) return false;
    if (depth == 0) {
      if ((c == '[' || c == '{') && starts_flow_node(doc, i)) depth = 1;
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth == 2) nested_from = i;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '#' && (doc[i - 1] == ' ' || doc[i - 1] == '\t' || doc[i - 1] == '\n')) {
      while (i + 1 < doc.size() && doc[i + 1] != '\n') ++i;
    } else if (c == '\'' || c == '"') {
      for (++i; i < doc.size(); ++i) {
        if (c == '"' && doc[i] == '\\') {
          ++i;
        } else if (doc[i] == c) {
          if (c == '\'' && i + 1 < doc.size() && doc[i + 1] == '\'')
            ++i;
          else
            break;
        }
        if (depth >= 2 && i - nested_from > MAX_NESTED_FLOW) return false;
      }
    }
  }
  return true;
}

/// A document nested deeper than the YAML reader follows: no sign that nobody signed in.
class NestedTooDeep : public CredentialsError {
 public:
  using CredentialsError::CredentialsError;
};

/// The characters of a text as a stream, without a copy.
class ViewBuffer : public std::streambuf {
 public:
  explicit ViewBuffer(std::string_view text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

/// Events of a document that is not read.
class SkippedEvents : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

/// Takes `username` and `token` from the parser's events as they stream by. Nothing but the
/// two values (and the texts of anchored scalars, which an alias may name) is kept, so that
/// the memory a file costs stays a small multiple of its size, whatever else it holds.
class CredentialsEvents : public YAML::EventHandler {
 public:
  explicit CredentialsEvents(std::string_view doc) : doc_(doc) {}

  Credentials result() const {
    if (!root_seen_) throw CredentialsError("the document's root is not a mapping");
    if (usernames_ != 1)
      throw CredentialsError(usernames_ == 0 ? "missing key username" : "key username given twice");
    if (tokens_ != 1)
      throw CredentialsError(tokens_ == 0 ? "missing key token" : "key token given twice");
    return result_;
  }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{Anchored::null, {}};
    null_value(null_text(doc_, mark));
  }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    const auto it = anchors_.find(anchor);
    if (it == anchors_.end() || it->second.kind == Anchored::collection) {
      collection_value();
      if (depth_ == 1) item_done();
    } else if (it->second.kind == Anchored::null) {
      null_value({});
    } else {
      scalar(it->second.text);
    }
  }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                const std::string& value) override {
    if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{Anchored::text_scalar, value};
    scalar(value);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(anchor, false);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(anchor, true);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Anchored {
    enum Kind { collection, null, text_scalar } kind = collection;
    std::string text;
  };
  enum class Wanted { none, username, token };

  // Depth 1 is inside the root mapping, whose events alternate between key and value.
  bool is_key() const { return depth_ == 1 && !at_value_; }

  void open(YAML::anchor_t anchor, bool mapping) {
    if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{};
    if (depth_ == 0) {
      if (!mapping) throw CredentialsError("the document's root is not a mapping");
      root_seen_ = true;
    } else {
      collection_value();
    }
    ++depth_;
  }
  void close() {
    --depth_;
    if (depth_ == 1) item_done();
  }

  // A collection (or an alias of one) as a key or a value.
  void collection_value() {
    if (depth_ == 0) throw CredentialsError("the document's root is not a mapping");
    if (depth_ != 1) return;
    if (at_value_ && wanted_ != Wanted::none)
      throw CredentialsError(std::string("the value of ") +
                             (wanted_ == Wanted::username ? "username" : "token") +
                             " is not a text");
    if (!at_value_) wanted_ = Wanted::none;  // a key that is no text names neither value
  }

  // A null is no text as a key (its entry is skipped, like one with a collection key); as a
  // value it reads as the word written, if any.
  void null_value(const std::string& text) {
    if (is_key())
      scalar(std::nullopt);
    else
      scalar(text);
  }

  void scalar(const std::optional<std::string>& text) {
    if (depth_ == 0) throw CredentialsError("the document's root is not a mapping");
    if (depth_ != 1) return;
    if (!at_value_) {
      wanted_ = !text                 ? Wanted::none
                : *text == "username" ? Wanted::username
                : *text == "token"    ? Wanted::token
                                      : Wanted::none;
      if (wanted_ == Wanted::username) ++usernames_;
      if (wanted_ == Wanted::token) ++tokens_;
    } else if (wanted_ != Wanted::none) {
      (wanted_ == Wanted::username ? result_.username : result_.token) = text.value_or("");
    }
    item_done();
  }

  void item_done() {
    at_value_ = !at_value_;
    if (!at_value_) wanted_ = Wanted::none;
  }

  std::string_view doc_;
  std::map<YAML::anchor_t, Anchored> anchors_;
  Credentials result_;
  Wanted wanted_ = Wanted::none;
  std::size_t depth_ = 0;
  bool at_value_ = false;
  bool root_seen_ = false;
  int usernames_ = 0, tokens_ = 0;
};

// The most a credentials file may hold: what the save step writes at most (values that fit
// in MAX_USER_SEGMENT, each byte at worst a four-byte escape), far above any real one. The
// YAML reader's memory grows with the file: a few tens of bytes for every byte.
constexpr std::size_t MAX_CREDENTIALS_SIZE = 2u << 20;

std::string user_name(uid_t uid) {
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

// The file says where the user's backups go and who they are: like a private key of ssh, it
// must be the user's own and nobody else may change it. Checked on the open file, the one read.
void check_owner_and_mode(int fd, const std::string& path) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    throw CredentialsError("cannot read " + path + ": " + os_error_text(error));
  }
  const std::string shown = escape_controls(path);
  std::string problem;
  if (st.st_uid != geteuid()) {
    problem = "it belongs to user " + escape_controls(user_name(st.st_uid)) + ", not to " +
              escape_controls(user_name(geteuid())) + "; remove it and sign in again";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    problem = std::string("others can change it (mode ") + mode +
              "); make it writable by you only: chmod go-w " + shown;
  }
  if (problem.empty()) return;
  close(fd);
  throw CredentialsUnusable("Cannot use the credentials in " + shown + ": " + problem);
}

// Only a regular file is read (see open_regular_file), at most MAX_CREDENTIALS_SIZE bytes.
std::string read_file(const std::string& path) {
  const OpenedFile file = open_regular_file(path);
  if (file.error != 0)
    throw CredentialsError("cannot open " + path + ": " + os_error_text(file.error));
  if (file.not_regular) throw CredentialsError(path + " is not a regular file");
  check_owner_and_mode(file.fd, path);
  FileContents contents = read_to_end(file.fd, MAX_CREDENTIALS_SIZE);
  close(file.fd);
  if (contents.error != 0)
    throw CredentialsError("cannot read " + path + ": " + os_error_text(contents.error));
  // A file this large is not what the save step wrote, and asking for a sign-in would not
  // help: the sign-in leaves an existing file alone.
  if (contents.over_limit)
    throw CredentialsUnusable("Cannot read the credentials in " + escape_controls(path) +
                              ": it is larger than " + std::to_string(MAX_CREDENTIALS_SIZE >> 20) +
                              " MiB");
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
  // Every YAML line break (CR LF, CR, LF) reads as one LF. Made so before parsing, since the
  // YAML reader keeps all the rest of a file whose lines end in CR CR LF queued, tens of times
  // the file's size, before it gives up on it.
  std::string line_feeds;
  if (text.find('\r') != std::string_view::npos) {
    line_feeds.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r') {
        line_feeds += text[i];
        continue;
      }
      line_feeds += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    text = line_feeds;
  }
  ViewBuffer buffer(text);
  std::istream in(&buffer);
  CredentialsEvents events(text);
  try {
    YAML::Parser parser(in);
    if (!parser.HandleNextDocument(events))
      throw CredentialsError("the file holds no YAML document");
    // A second document is only looked for, never kept.
    SkippedEvents rest;
    if (parser.HandleNextDocument(rest))
      throw CredentialsError("the file holds more than one YAML document");
  } catch (const YAML::DeepRecursion& e) {
    throw NestedTooDeep("it nests collections deeper than " + std::to_string(e.depth()) +
                        " levels, more than orvex reads");
  } catch (const YAML::Exception& e) {
    throw CredentialsError(std::string("not a YAML document: ") + e.what());
  }
  return events.result();
}

Credentials Credentials::read() {
  const auto dir = config_dir();
  if (!dir) throw CredentialsError("no home directory");
  const std::string path = join(*dir, CREDENTIALS_FILE);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw CredentialsError(path + ": " + os_error_text(errno));
  if (!S_ISREG(st.st_mode)) throw CredentialsError(path + " is not a regular file");
  Credentials credentials;
  try {
    const std::string text = read_file(path);
    if (!is_valid_utf8(text)) throw CredentialsError(path + " is not valid UTF-8");
    if (!nested_flows_bounded(text))
      throw CredentialsUnusable("Cannot read the credentials in " + escape_controls(path) +
                                ": it holds a flow collection inside another that is larger "
                                "than " +
                                std::to_string(MAX_NESTED_FLOW) +
                                " bytes, more than "
                                "orvex reads");
    credentials = parse_credentials(text);
  } catch (const NestedTooDeep& e) {
    throw CredentialsUnusable("Cannot read the credentials in " + escape_controls(path) + ": " +
                              e.what());
  } catch (const std::bad_alloc&) {
    // Not the same as no credentials: say so, rather than ask for a sign-in that would not help.
    throw CredentialsUnusable("Cannot read the credentials in " + escape_controls(path) +
                              ": there is not enough memory for a file of " +
                              std::to_string(st.st_size) + " bytes");
  }
  if (const char* part = oversized_identity_part(credentials))
    throw CredentialsUnusable("Cannot use the credentials in " + escape_controls(path) + ": " +
                              too_long_text(part));
  return credentials;
}

const char* oversized_identity_part(const Credentials& credentials) {
  const std::size_t user = net::encode_path_segment(credentials.username).size();
  const std::size_t token = net::encode_path_segment(credentials.token).size();
  if (user + 1 + token <= MAX_USER_SEGMENT) return nullptr;
  return token >= user ? "token" : "user name";
}

std::string too_long_text(const char* part) {
  return std::string("the ") + part + " is too long: user name and token, percent-encoded, may " +
         "take at most " + std::to_string(MAX_USER_SEGMENT) +
         " bytes, the most a request to the backup service can carry";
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
