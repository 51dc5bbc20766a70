/*
 * Checks how an argument list becomes a command, its stored words and its option flags. Two tables
 * drive the parameterised tests: the words of a row go through `collect`, and the result is
 * compared with what the row expects. Separate tests cover the empty list, the stored fields and
 * the process-wide values.
 */
#include "args.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// `collect_from` takes the program name as the first element and keeps it out of the fields, so it
// is put in front here: {"backup", "status"} goes in as {"orvex", "backup", "status"}.
Args collect(const Words& after_program_name) {
  Words argument_list{"orvex"};
  argument_list.insert(argument_list.end(), after_program_name.begin(), after_program_name.end());
  return Args::collect_from(argument_list);
}

struct CommandCase {
  Words words;
  Command expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandCase; a failing row is then shown by its words.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << "words:";
  // The quotes make an empty word or a trailing blank visible: {"mount "} prints as words: 'mount
  // '.
  for (const std::string& word : c.words) *os << " '" << word << "'";
}

class CommandSelection : public testing::TestWithParam<CommandCase> {};

// The later words count only where they ask for help: "remount" with "--help" gives Help, while
// "unlock" with "-help" stays Unlock.
TEST_P(CommandSelection, SelectsByTheFirstArgumentOnly) {
  EXPECT_EQ(collect(GetParam().words).command, GetParam().expected);
}

// The command word must match exactly, in case and length: "Mount", "mount " and "moun" all give
// Help. So does an empty first word, even with "mount" after it.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandSelection,
    testing::Values(
        CommandCase{{"shell"}, Command::Shell}, CommandCase{{"about"}, Command::About},
        CommandCase{{"mount"}, Command::Mount}, CommandCase{{"umount"}, Command::Umount},
        CommandCase{{"remount"}, Command::Remount}, CommandCase{{"update"}, Command::Update},
        CommandCase{{"lock"}, Command::Lock}, CommandCase{{"unlock"}, Command::Unlock},
        CommandCase{{"reboot"}, Command::Reboot}, CommandCase{{"login"}, Command::Login},
        CommandCase{{"backup", "status"}, Command::Backup}, CommandCase{{}, Command::Help},
        CommandCase{{"help"}, Command::Help}, CommandCase{{"HELP"}, Command::Help},
        CommandCase{{"Mount"}, Command::Help}, CommandCase{{""}, Command::Help},
        CommandCase{{"", "mount"}, Command::Help}, CommandCase{{"-y", "update"}, Command::Help},
        CommandCase{{"mount "}, Command::Help}, CommandCase{{"moun"}, Command::Help},
        CommandCase{{"mounts"}, Command::Help},
        // A request for help anywhere after the command word; look-alikes are other words.
        CommandCase{{"remount", "--help"}, Command::Help},
        CommandCase{{"reboot", "-fw", "-h"}, Command::Help},
        CommandCase{{"backup", "add", "notes.txt", "--help"}, Command::Help},
        CommandCase{{"backup", "-h", "status"}, Command::Help},
        CommandCase{{"unlock", "-help"}, Command::Unlock},
        CommandCase{{"unlock", "--HELP"}, Command::Unlock},
        CommandCase{{"unlock", "-hh"}, Command::Unlock},
        CommandCase{{"unlock", "--help="}, Command::Unlock},
        CommandCase{{"--help", "unlock"}, Command::Help}));

// A list without even a program name must be accepted, with the same result as one that holds the
// name alone.
TEST(ArgsCollect, NoArgumentsGiveEmptyFields) {
  for (const Words& argument_list : {Words{}, Words{"orvex"}}) {
    Args args = Args::collect_from(argument_list);
    EXPECT_TRUE(args.args.empty());
    EXPECT_EQ(args.command_word, "");
    EXPECT_EQ(args.subcommand, "");
    EXPECT_EQ(args.command, Command::Help);
  }
}

// `args` keeps the option words too, and `subcommand` is the second word, or empty when there is
// none.
TEST(ArgsCollect, KeepsEveryArgumentAndTheFirstTwo) {
  Args one = collect({"backup"});
  EXPECT_EQ(one.args, Words{"backup"});
  EXPECT_EQ(one.command_word, "backup");
  EXPECT_EQ(one.subcommand, "");

  Args two = collect({"backup", "status"});
  EXPECT_EQ(two.subcommand, "status");

  Args many = collect({"backup", "add", "notes.txt", "-y"});
  // The extra parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(many.args, (Words{"backup", "add", "notes.txt", "-y"}));
  EXPECT_EQ(many.command_word, "backup");
  EXPECT_EQ(many.subcommand, "add");
}

// The flags stand in the rows in this order, so {"update", "-y"}, false, true, false expects `yes`
// alone.
struct OptionsCase {
  Words words;
  bool readonly, yes, firmware;
};

void PrintTo(const OptionsCase& c, std::ostream* os) {
  *os << "words:";
  for (const std::string& word : c.words) *os << " '" << word << "'";
}

class OptionCollection : public testing::TestWithParam<OptionsCase> {};

// All three flags are compared for each row, so an option that also sets a flag not its own fails
// here.
TEST_P(OptionCollection, FollowsTheOptionTable) {
  Options options = Args::collect_options(collect(GetParam().words));
  EXPECT_EQ(options.readonly, GetParam().readonly);
  EXPECT_EQ(options.yes, GetParam().yes);
  EXPECT_EQ(options.firmware, GetParam().firmware);
}

// The read-only and read-write words act on one flag and the last one wins: "-rw", "-ro" gives
// true, "-ro", "-rw" gives false. Options are not tied to a command either: "reboot" with
// "--firmware", "-y" and "-ro" sets all three.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionCollection,
    testing::Values(OptionsCase{{"remount"}, false, false, false},
                    OptionsCase{{"remount", "-ro"}, true, false, false},
                    OptionsCase{{"remount", "--readonly"}, true, false, false},
                    OptionsCase{{"remount", "-rw"}, false, false, false},
                    OptionsCase{{"remount", "-rw", "-ro"}, true, false, false},
                    OptionsCase{{"remount", "-ro", "-rw"}, false, false, false},
                    OptionsCase{{"remount", "--readonly", "--readwrite"}, false, false, false},
                    OptionsCase{
                        {"remount", "-ro", "x", "--readwrite", "--readonly"}, true, false, false},
                    OptionsCase{{"remount", "--ro"}, false, false, false},
                    OptionsCase{{"remount", "-RO"}, false, false, false},
                    OptionsCase{{"remount", "-ro "}, false, false, false},
                    OptionsCase{{"update", "-y"}, false, true, false},
                    OptionsCase{{"update", "--yes", "further"}, false, true, false},
                    OptionsCase{{"update", "-fw"}, false, false, true},
                    OptionsCase{{"reboot", "--fw"}, false, false, false},
                    OptionsCase{{"reboot", "anything", "-fw"}, false, false, true},
                    OptionsCase{{"reboot", "--firmware", "-y", "-ro"}, true, true, true},
                    // The command word is never an option, even when it looks like one.
                    OptionsCase{{"-ro"}, false, false, false},
                    OptionsCase{{"-y", "update"}, false, false, false},
                    OptionsCase{{"-fw", "-fw"}, false, false, true},
                    // Set flags stay set whatever follows.
                    OptionsCase{{"update", "-y", "-rw", "-fw", "-rw"}, false, true, true}));

// Compares addresses, not contents, so that a second object with equal values would not pass for
// the shared one.
TEST(ProcessWideValues, AreComputedOnceAndShared) {
  const Args* first = &*ARGS;
  const Options* options = &*OPTIONS;
  EXPECT_EQ(first, &*ARGS);
  EXPECT_EQ(options, &*OPTIONS);
}

}  // namespace
