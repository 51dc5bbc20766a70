/*
 * Two independent text helpers: one turns a count of 1024-byte units into a readable size, the
 * other puts the working directory before a relative path.
 */
#include "utilities.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "output.h"

namespace {

std::string one_decimal(double value, std::string_view unit) {
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%.1f ", value);
  return std::string(buffer, length) + std::string(unit);
}

}  // namespace

std::string format_size(std::int64_t size) {
  if (size < 0) return "0 kB";
  // Sizes of 2^53 units and more overflow the byte count; saturate instead of wrapping.
  constexpr std::int64_t LARGEST_EXACT = INT64_MAX / 1024;
  std::int64_t bytes = size > LARGEST_EXACT ? INT64_MAX : size * 1024;
  // Only a size of 0 ends here: 1 is already 1024 bytes and gives "1.0 kB", 1536 is 1572864 bytes
  // and gives "1.5 MB".
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1048576) return one_decimal(static_cast<double>(bytes) / 1024.0, "kB");
  return one_decimal(static_cast<double>(bytes) / 1048576.0, "MB");
}

std::string make_absolute_path(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  // Given no buffer, `getcwd` allocates one with malloc, hence the `free` deleter.
  std::unique_ptr<char, decltype(&std::free)> directory(getcwd(nullptr, 0), &std::free);
  if (!directory) {
    internal_abort(std::string("Konnte das aktuelle Verzeichnis nicht abrufen.: ") +
                   std::strerror(errno));
  }
  std::string result(directory.get());
  // In the root directory the result is "/" already.
  if (result.empty() || result.back() != '/') result += '/';
  result += path;
  return result;
}
