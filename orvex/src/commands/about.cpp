/*
 * Expands a fixed template's placeholders into text; about_text returns it, while about prints it
 * and ends the process.
 */
#include "commands/about.h"

#include "output.h"
#include "styled_text.h"

namespace {

constexpr std::string_view ABOUT = R"({b}{c}{u}VantreOS Manager (orvex) v{version}{r}
{b}orvex is the management tool for VantreOS to configure or update your operating system. {r}


)";

}  // namespace

std::string about_text() { return expand_styled_text(ABOUT); }

void about() { end_with_text(about_text()); }
