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
// clang-format on
