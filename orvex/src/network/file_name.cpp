// By hand: std::filesystem::path takes "/a/b/" as ending in an empty name, and folding ".."
// (lexically_normal) would name "a" for "/a/b/.."; a file name is never taken from there.
#include "network/file_name.h"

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
