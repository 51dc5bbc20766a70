#pragma once

#include <exception>
#include <string>

/// Asynchronous operations fail by throwing; a cause is attached with std::throw_with_nested,
/// so that one exception carries the whole chain from the outermost context inwards.
/// `main` prints the rendered report after "Error: ".
std::string render_error_report(const std::exception& report);
