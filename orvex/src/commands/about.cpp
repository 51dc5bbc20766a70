#include "commands/about.h"

#include <cstdio>

#include "commands/styled_text.h"
#include "process.h"

namespace {

constexpr std::string_view ABOUT = R"({b}{c}{u}VantreOS Manager (orvex) v{version}{r}
{b}orvex is the management tool for VantreOS to configure or update your operating system. {r}


)";

}  // namespace

std::string about_text() { return expand_styled_text(ABOUT); }

void about() {
  const std::string text = about_text();
  std::fwrite(text.data(), 1, text.size(), stdout);
  end_process(0);
}
