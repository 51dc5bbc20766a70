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

// What a credentials file may hold of the YAML features whose cost the reader does not
// bound itself: every anchor is kept (an alias may name it), and the prefix of a %TAG
// directive is joined to the suffix of every tag that uses its handle.
constexpr std::size_t MAX_ANCHORS = 4096;
constexpr std::size_t MAX_DIRECTIVES = 8;
constexpr std::size_t MAX_DIRECTIVE_LINE = 256;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_flow_indicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

/// Why `doc` holds more than the YAML reader can take within bounds (a flow collection
/// inside another one longer than MAX_NESTED_FLOW, directives beyond their limits), or "".
///
/// One pass over the text that follows the YAML syntax as far as it decides where a flow
/// collection begins: quoted texts and block texts are skipped (a bracket in them is no
/// collection), and so are plain texts, comments, anchors and tags; brackets after them count.
/// Where the text is ambiguous (a quoted text that goes on over a line break, a block text
/// with an indentation indicator) it is scanned as if it were structure: the scan errs on the
/// side of finding a collection, never of missing one.
std::string beyond_reader_bounds(std::string_view doc) {
  const std::size_t n = doc.size();
  std::size_t depth = 0, nested_from = 0, directives = 0;
  bool node_start = true;  // a node may begin here (after an indicator, a property, a line start)
  std::size_t i = 0;
  const auto over = [&](std::size_t at) {
    return depth >= 2 && at - nested_from > MAX_NESTED_FLOW;
  };
  const auto nested_too_long = [] {
    return "it holds a flow collection inside another that is larger than " +
           std::to_string(MAX_NESTED_FLOW) + " bytes, more than orvex reads";
  };
  const auto to_line_end = [&] {
    while (i < n && doc[i] != '\n') ++i;
  };
  const auto at_line_start = [&](std::size_t at) { return at == 0 || doc[at - 1] == '\n'; };
  while (i < n) {
    if (over(i)) return nested_too_long();
    const char c = doc[i];
    if (c == '\n') {
      ++i;
      if (depth == 0) node_start = true;
      continue;
    }
    if (at_line_start(i)) {
      if (c == '%') {  // a directive (the reader takes one wherever a line starts with it)
        const std::size_t from = i;
        to_line_end();
        if (++directives > MAX_DIRECTIVES)
          return "it holds more than " + std::to_string(MAX_DIRECTIVES) +
                 " directives, more than orvex reads";
        if (i - from > MAX_DIRECTIVE_LINE)
          return "it holds a directive longer than " + std::to_string(MAX_DIRECTIVE_LINE) +
                 " bytes, more than orvex reads";
        continue;
      }
      const std::string_view marker = doc.substr(i, 3);
      if ((marker == "---" || marker == "...") &&
          (i + 3 == n || is_blank(doc[i + 3]) || doc[i + 3] == '\n')) {
        i += 3;
        node_start = true;
        continue;
      }
    }
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == '#' && (at_line_start(i) || is_blank(doc[i - 1]))) {
      to_line_end();
      continue;
    }
    const bool blank_after = i + 1 == n || is_blank(doc[i + 1]) || doc[i + 1] == '\n';
    if (depth > 0) {
      if (c == '[' || c == '{') {
        if (++depth == 2) nested_from = i;
        ++i;
        node_start = true;
        continue;
      }
      if (c == ']' || c == '}') {
        --depth;
        ++i;
        node_start = false;
        continue;
      }
      if (c == ',' || c == ':' || (c == '?' && blank_after)) {
        ++i;
        node_start = true;
        continue;
      }
    } else {
      if (node_start && (c == '[' || c == '{')) {
        depth = 1;
        ++i;
        continue;
      }
      if ((c == '-' || c == '?' || c == ':') && blank_after) {
        ++i;
        node_start = true;
        continue;
      }
    }
    if (node_start && (c == '&' || c == '!')) {  // an anchor or a tag: the node follows it
      // The reader ends a tag at a flow indicator outside a flow collection too (an anchor
      // there takes brackets into its name).
      while (i < n && !is_blank(doc[i]) && doc[i] != '\n' &&
             !((depth > 0 || c == '!') && is_flow_indicator(doc[i])))
        ++i;
      continue;
    }
    if (node_start && (c == '"' || c == '\'')) {
      // Skipped when it ends on its line; one that goes on is scanned as structure.
      std::size_t j = i + 1;
      bool closed = false;
      for (; j < n && doc[j] != '\n'; ++j) {
        if (c == '"' && doc[j] == '\\') {
          if (j + 1 < n && doc[j + 1] != '\n') ++j;
        } else if (doc[j] == c) {
          if (c == '\'' && j + 1 < n && doc[j + 1] == '\'') {
            ++j;
          } else {
            closed = true;
            break;
          }
        }
      }
      if (closed) {
        if (over(j)) return nested_too_long();
        i = j + 1;
        node_start = false;
      } else {
        ++i;  // the quote as a character of structure
      }
      continue;
    }
    if (node_start && depth == 0 && (c == '|' || c == '>')) {
      // A block text: its lines are those indented deeper than the line that starts it
      // (counted from its first character after indicators, which errs towards fewer lines).
      std::size_t line = i;
      while (line > 0 && doc[line - 1] != '\n') --line;
      std::size_t parent = line;
      for (;;) {
        while (parent < i && is_blank(doc[parent])) ++parent;
        if (parent + 1 < i && (doc[parent] == '-' || doc[parent] == '?' || doc[parent] == ':') &&
            is_blank(doc[parent + 1]))
          ++parent;
        else
          break;
      }
      const std::size_t parent_indent = parent - line;
      std::size_t header = i;
      bool indicator = false;
      while (header < n && doc[header] != '\n' && !is_blank(doc[header])) {
        if (doc[header] >= '1' && doc[header] <= '9') indicator = true;
        ++header;
      }
      if (indicator) {  // scanned as structure
        i = header;
        node_start = false;
        continue;
      }
      i = header;
      to_line_end();
      std::size_t content_indent = 0;
      while (i < n) {
        std::size_t j = i + 1, indent = 0;  // doc[i] is the line feed before the line
        while (j < n && doc[j] == ' ') ++j, ++indent;
        if (j >= n || doc[j] == '\n') {  // an empty line belongs to the text
          i = j;
          continue;
        }
        if (indent <= parent_indent || (content_indent != 0 && indent < content_indent)) break;
        if (content_indent == 0) content_indent = indent;
        i = j;
        to_line_end();
      }
      node_start = true;
      continue;
    }
    // A plain text or an alias, up to where it ends.
    while (i < n && doc[i] != '\n') {
      const char d = doc[i];
      if (d == ':' && (i + 1 == n || is_blank(doc[i + 1]) || doc[i + 1] == '\n' ||
                       (depth > 0 && is_flow_indicator(doc[i + 1]))))
        break;
      if (depth > 0 && is_flow_indicator(d)) break;
      if (d == '#' && i > 0 && is_blank(doc[i - 1])) break;
      ++i;
      if (over(i)) return nested_too_long();
    }
    node_start = false;
  }
  return {};
}

/// A document nested deeper than the YAML reader follows, or with more anchors than orvex
/// keeps: no sign that nobody signed in.
class BeyondBounds : public CredentialsError {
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
    keep_anchor(anchor, Anchored{Anchored::null, {}});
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
    keep_anchor(anchor, Anchored{Anchored::text_scalar, value});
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

  void keep_anchor(YAML::anchor_t anchor, Anchored&& anchored) {
    if (anchor == YAML::NullAnchor) return;
    if (anchors_.size() >= MAX_ANCHORS)
      throw BeyondBounds("it holds more than " + std::to_string(MAX_ANCHORS) +
                         " anchors, more than orvex reads");
    anchors_[anchor] = std::move(anchored);
  }

  // Depth 1 is inside the root mapping, whose events alternate between key and value.
  bool is_key() const { return depth_ == 1 && !at_value_; }

  void open(YAML::anchor_t anchor, bool mapping) {
    keep_anchor(anchor, Anchored{});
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
    throw BeyondBounds("it nests collections deeper than " + std::to_string(e.depth()) +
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
    if (const std::string problem = beyond_reader_bounds(text); !problem.empty())
      throw CredentialsUnusable("Cannot read the credentials in " + escape_controls(path) + ": " +
                                problem);
    credentials = parse_credentials(text);
  } catch (const BeyondBounds& e) {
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
