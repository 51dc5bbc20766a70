/*
 * Renders an exception and its chain of nested causes as one text, outermost message first.
 */
#include "error_report.h"

namespace {

void append_causes(const std::exception& e, std::string& out) {
  try {
    // Returns without throwing when nothing is nested, which ends the recursion.
    std::rethrow_if_nested(e);
  } catch (const std::exception& cause) {
    out += "\n\nCaused by:\n    ";
    out += cause.what();
    append_causes(cause, out);
  } catch (...) {
    out += "\n\nCaused by:\n    unknown error";
  }
}

}  // namespace

std::string render_error_report(const std::exception& report) {
  std::string out = report.what();
  append_causes(report, out);
  return out;
}
