#pragma once

#include <string>
#include <vector>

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

/// A process-wide value computed by `Make` on first use. Initialisation happens at most once,
/// also when several threads ask at the same time (a function-local static does the locking).
template <typename T, T (*Make)()>
class Lazy {
 public:
  const T& get() const {
    static const T value = Make();
    return value;
  }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }
};

namespace args_detail {
Options collect_fresh_options();
}

/// The command line of this process, collected once.
inline constexpr Lazy<Args, &Args::collect> ARGS{};
/// The option flags, from a second collection of the same argument list.
inline constexpr Lazy<Options, &args_detail::collect_fresh_options> OPTIONS{};
