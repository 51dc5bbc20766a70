#include "util/dpkg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "launch.h"
#include "output.h"
#include "utf8.h"

namespace {

// Lists the selections of the running system's own package database (chroot to "/", not to
// /system) without the ones marked for removal.
constexpr const char* LIST_PIPELINE =
    "/usr/sbin/chroot / dpkg --get-selections | grep -v deinstall | awk '{print $1}' > "
    "/var/cache/apt/package_list.txt";

constexpr std::size_t READ_BUFFER_SIZE = 8192;

/// Decodes one code point of well-formed UTF-8 at `text[at]` and moves `at` past it.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  const int trailing = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t code = lead & (0x3F >> trailing);
  for (int i = 0; i < trailing; ++i)
    code = (code << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  return code;
}

/// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

void split_line(std::string_view line, std::size_t line_number, const std::string& path,
                std::vector<std::string>& names) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!is_valid_utf8(line)) {
    internal_abort("orvex: the package list " + path + " is not valid UTF-8 (line " +
                   std::to_string(line_number) + ")");
  }
  std::size_t word_start = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t here = at;
    if (is_white_space(next_code_point(line, at))) {
      if (here > word_start) names.emplace_back(line.substr(word_start, here - word_start));
      word_start = at;
    }
  }
  if (line.size() > word_start) names.emplace_back(line.substr(word_start));
}

std::vector<std::string> read_words(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    internal_abort("orvex: cannot open the package list " + path + ": " + std::strerror(errno));
  }
  std::vector<std::string> names;
  std::string line;
  std::size_t line_number = 0;
  char buffer[READ_BUFFER_SIZE];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      internal_abort("orvex: cannot read the package list " + path + ": " + std::strerror(errno));
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        line.push_back(buffer[i]);
        continue;
      }
      split_line(line, ++line_number, path, names);
      line.clear();
    }
  }
  if (!line.empty()) split_line(line, ++line_number, path, names);
  close(fd);
  return names;
}

}  // namespace

std::vector<std::string> read_package_list(const std::string& path) {
  try {
    return read_words(path);
  } catch (const std::bad_alloc&) {
    // What was read so far is freed by now, so the diagnostic can be built.
    internal_abort("orvex: cannot read the package list " + path + ": out of memory");
  }
}

std::vector<std::string> get_packages() {
  run_shell_wait(LIST_PIPELINE);
  return read_package_list(std::string(PACKAGE_LIST_PATH));
}
