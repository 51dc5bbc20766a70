/*
 * Turns the process's arguments into one cached Args value and the Options derived from it. The
 * argument list must be recorded before the first read, because collected_args() computes its
 * value once and a later recording would go unnoticed; collected_options() builds on that same
 * value. The word tables are expanded from the ORVEX macro lists, so recognising a new word takes
 * a new row there, not a change to the lookups.
 */
#include "args.h"

#include <span>
#include <string_view>
#include <utility>

#include "commands/command_table.h"
#include "output.h"
#include "utf8.h"

namespace {

std::vector<std::string> recorded_argument_list;

// Program and network rows go through the same macro, so command words of both kinds are
// recognised here.
#define ORVEX_WORD(word, command, handler) {word, Command::command},
constexpr std::pair<std::string_view, Command> COMMAND_WORDS[] = {
    ORVEX_COMMANDS(ORVEX_WORD, ORVEX_WORD)};
#undef ORVEX_WORD

/// An option word: the flag of `Options` it sets to `value`.
struct OptionWord {
  std::string_view word;
  bool Options::*flag;
  bool value;
};

#define ORVEX_OPTION_WORD(word, command, flag, value) {word, &Options::flag, value},
constexpr OptionWord OPTION_WORDS[] = {ORVEX_OPTIONS(ORVEX_OPTION_WORD)};
#undef ORVEX_OPTION_WORD

#define ORVEX_HELP_WORD(word) word,
constexpr std::string_view HELP_WORDS[] = {ORVEX_HELP_WORDS(ORVEX_HELP_WORD)};
#undef ORVEX_HELP_WORD

bool is_help_word(std::string_view word) {
  for (std::string_view help : HELP_WORDS) {
    if (word == help) return true;
  }
  return false;
}

/// The words after the command word: none when there is no command word.
std::span<const std::string> after_command_word(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  return std::span<const std::string>(args).subspan(1);
}

Command command_for(std::string_view word) {
  for (const auto& [name, command] : COMMAND_WORDS) {
    if (word == name) return command;
  }
  return Command::Help;
}

}  // namespace

void record_argument_list(int argc, char** argv) {
  recorded_argument_list.assign(argv, argv + argc);
}

Args Args::collect() {
  for (const std::string& argument : recorded_argument_list) {
    if (!is_valid_utf8(argument)) {
      internal_abort("Failed reading the command line: an argument is not valid UTF-8");
    }
  }
  return collect_from(recorded_argument_list);
}

Args Args::collect_from(const std::vector<std::string>& argument_list) {
  Args result;
  // With nothing after the program name the defaults stand: Help and empty words. The check also
  // keeps begin() + 1 valid for an empty list.
  if (argument_list.size() <= 1) return result;
  result.args.assign(argument_list.begin() + 1, argument_list.end());
  result.command_word = result.args[0];
  if (result.args.size() >= 2) result.subcommand = result.args[1];
  result.command = command_for(result.command_word);
  // A request for help never acts, wherever it stands after the command word.
  for (const std::string& word : after_command_word(result.args)) {
    if (is_help_word(word)) result.command = Command::Help;
  }
  return result;
}

Options Args::collect_options(const Args& args) {
  Options options;
  // The command word is never an option.
  for (const std::string& word : after_command_word(args.args)) {
    for (const OptionWord& option : OPTION_WORDS) {
      if (word == option.word) {
        // Words are applied left to right, so a later one for the same flag wins; a word that
        // matches no option is passed over silently.
        options.*option.flag = option.value;
        break;
      }
    }
  }
  return options;
}

const Args& collected_args() {
  static const Args value = Args::collect();
  return value;
}

const Options& collected_options() {
  static const Options value = Args::collect_options(collected_args());
  return value;
}
