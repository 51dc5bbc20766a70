#pragma once

// The command table: one row a command word, giving the word, its `Command` and the handler
// that the dispatch calls. A PROGRAM row's handler is synchronous and runs in the program; a
// NETWORK row's handler is asynchronous and lives in the network module (orvex-network.so, see
// network_loader.h), loaded only when such a row is chosen. Every first argument without a
// row, and no argument at all, is `Command::Help`.
//
// Each user of the table passes the two row macros it needs: Args::collect takes the words,
// the dispatch the program's handlers, the module its own handlers. A handler is compiled only
// where a macro uses it, so each user includes the units of its own handlers and this header
// stays light (args.cpp needs none of them). A new command is its `Command` value, its unit,
// one row here, and its lines in the help text, the manual and the completions; the test
// orvex.command_words holds those against this table.
//
// The option words are a table of their own below: one row a word, giving the word, the command
// word it belongs to and the `Options` flag it sets or clears. Args::collect_options reads it;
// a new option is one row here (and a flag in `Options`), and its lines in the help text, the
// manual and the completions, which orvex.command_words holds against this table too.

#include "args.h"

// clang-format off
#define ORVEX_COMMANDS(PROGRAM, NETWORK)                                                  \
  PROGRAM("shell",   Shell,   shell)                                                      \
  PROGRAM("about",   About,   about)                                                      \
  PROGRAM("mount",   Mount,   mount)                                                      \
  PROGRAM("umount",  Umount,  umount)                                                     \
  PROGRAM("remount", Remount, [] { remount(OPTIONS->readonly); })                         \
  PROGRAM("update",  Update,  update)                                                     \
  PROGRAM("lock",    Lock,    lock)                                                       \
  PROGRAM("unlock",  Unlock,  unlock)                                                     \
  PROGRAM("reboot",  Reboot,  [] { OPTIONS->firmware ? reboot_fw() : reboot(); })         \
  NETWORK("login",   Login,   login)                                                      \
  NETWORK("backup",  Backup,  backup::main)

// Taken after any command word in any order; an option word of another command is ignored,
// and of "-ro"/"--readonly" and "-rw"/"--readwrite" the last one given decides.
#define ORVEX_OPTIONS(OPTION)                                                             \
  OPTION("-ro",         "remount", readonly, true)                                         \
  OPTION("--readonly",  "remount", readonly, true)                                         \
  OPTION("-rw",         "remount", readonly, false)                                        \
  OPTION("--readwrite", "remount", readonly, false)                                        \
  OPTION("-y",          "update",  yes,      true)                                         \
  OPTION("--yes",       "update",  yes,      true)                                         \
  OPTION("-fw",         "reboot",  firmware, true)                                         \
  OPTION("--firmware",  "reboot",  firmware, true)

// A request for help after any command word: the command is then `Command::Help`.
#define ORVEX_HELP_WORDS(WORD) WORD("-h") WORD("--help")
// clang-format on
