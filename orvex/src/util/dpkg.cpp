#include "util/dpkg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "file_reader.h"
#include "launch.h"
#include "output.h"
#include "utf8.h"

namespace {

// Lists the selections of the running system's own package database (chroot to "/", not to
// /system) without the ones marked for removal, into the package list file. The text is the
// exact command the system runs.
constexpr std::string_view LIST_PIPELINE_TO =
    "/usr/sbin/chroot / dpkg --get-selections | grep -v deinstall | awk '{print $1}' > ";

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
    const std::size_t length = utf8_sequence_at(line, at);
    at += length;
    if (is_white_space(utf8_code_point(line, here, length))) {
      if (here > word_start) names.emplace_back(line.substr(word_start, here - word_start));
      word_start = at;
    }
  }
  if (line.size() > word_start) names.emplace_back(line.substr(word_start));
}

[[noreturn]] void unreadable(const std::string& path, const std::string& reason) {
  internal_abort("orvex: cannot read the package list " + path + ": " + reason);
}

std::vector<std::string> read_words(const std::string& path) {
  const OpenedFile opened = open_regular_file(path);
  if (opened.not_regular) unreadable(path, "not a regular file");
  if (opened.fd < 0) {
    internal_abort("orvex: cannot open the package list " + path + ": " +
                   std::strerror(opened.error));
  }
  const FileContents contents = read_to_end(opened.fd, PACKAGE_LIST_LIMIT);
  close(opened.fd);
  if (contents.error != 0) unreadable(path, std::strerror(contents.error));
  if (contents.over_limit) unreadable(path, "larger than 64 MiB");
  std::vector<std::string> names;
  std::string_view rest = contents.bytes;
  std::size_t line_number = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    split_line(rest.substr(0, end), ++line_number, path, names);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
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

PackageList get_packages() {
  const std::string path(PACKAGE_LIST_PATH);
  struct stat metadata;
  if (stat(path.c_str(), &metadata) == 0 && !S_ISREG(metadata.st_mode)) {
    unreadable(path, "not a regular file");
  }
  PackageList list;
  // A listing cut short by a signal leaves a list with names missing or cut off.
  list.interrupted =
      WIFSIGNALED(run_shell_status(std::string(LIST_PIPELINE_TO) + path).wait_status);
  if (!list.interrupted) list.names = read_package_list(path);
  return list;
}
