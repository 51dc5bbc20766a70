#pragma once

#include <string>
#include <vector>

#include "program_interface.h"

/// The command selected by the first argument; `Help` for anything not in the table, and for
/// every command line with "-h" or "--help" after the command word.
enum class Command {
  Shell,
  About,
  Mount,
  Umount,
  Remount,
  Update,
  Lock,
  Unlock,
  Reboot,
  Login,
  Backup,
  Help,
};

/// The three option flags; all false unless an option word after the command word sets them.
struct Options {
  bool readonly = false;
  bool yes = false;
  bool firmware = false;
};

/// The collected command line: every argument after the program name.
struct Args {
  std::vector<std::string> args;
  std::string command_word;
  std::string subcommand;
  Command command = Command::Help;

  /// Collects the process's argument list (see `record_argument_list`). An argument that is
  /// not valid UTF-8 is an internal abort.
  static Args collect();
  /// Collects from an explicit argument list, program name first.
  static Args collect_from(const std::vector<std::string>& argument_list);
  static Options collect_options(const Args& args);
};

/// Keeps the process's argument list for `Args::collect`; `main` calls it before anything else.
void record_argument_list(int argc, char** argv);

/// The command line of this process, collected on first use and kept until the process ends;
/// also when several threads ask at the same time, it is collected once (a function-local
/// static does the locking). The network module reads it through the program too.
ORVEX_PROGRAM_API const Args& collected_args();
/// The option flags of that command line, likewise.
const Options& collected_options();

/// A process-wide value: reading it calls `Get`, which computes it once.
template <typename T, const T& (*Get)()>
struct Lazy {
  const T& operator*() const { return Get(); }
  const T* operator->() const { return &Get(); }
};

inline constexpr Lazy<Args, &collected_args> ARGS{};
inline constexpr Lazy<Options, &collected_options> OPTIONS{};
