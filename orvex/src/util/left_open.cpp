#include "util/left_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "file_reader.h"
#include "interruption.h"
#include "output.h"
#include "util/fs.h"
#include "util/holds.h"
#include "util/partition_lock.h"

namespace {

/// A state file is a few lines; anything longer is not one.
constexpr std::size_t STATE_LIMIT = 4096;

struct State {
  long pid = 0;
  long long since = 0;
  bool read_write = false;
  bool binds[3] = {};

  bool anything_open() const { return read_write || binds[0] || binds[1] || binds[2]; }
};

State state;
bool recording = false;
bool store_failure_said = false;

void say_store_failure(const std::string& path, int error) {
  if (store_failure_said) return;
  store_failure_said = true;
  write(line(Stream::err, "orvex: cannot record what is open of /system in ", path, ": ",
             std::strerror(error)));
}

bool write_all(int fd, const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

/// Writes the state (or removes the file once nothing is open) by replacing the file whole.
void store() {
  if (!holding_partition_lock()) return;
  const std::string path(LEFT_OPEN_PATH);
  if (!state.anything_open()) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) say_store_failure(path, errno);
    return;
  }
  std::string text =
      "pid " + std::to_string(state.pid) + "\nsince " + std::to_string(state.since) + "\n";
  if (state.read_write) text += "read-write\n";
  for (int i = 0; i < 3; ++i) {
    if (state.binds[i]) text += "bind " + std::string(BIND_POINTS[i]) + "\n";
  }
  const std::string fresh = path + ".new";
  unlink(fresh.c_str());
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return say_store_failure(path, errno);
  const bool written = fchmod(fd, 0600) == 0 && write_all(fd, text);
  const int error = errno;
  if (close(fd) != 0 || !written) {
    unlink(fresh.c_str());
    return say_store_failure(path, written ? errno : error);
  }
  if (rename(fresh.c_str(), path.c_str()) != 0) {
    const int rename_error = errno;
    unlink(fresh.c_str());
    say_store_failure(path, rename_error);
  }
}

void begin_if_first() {
  if (state.pid != 0) return;
  state.pid = static_cast<long>(getpid());
  state.since = static_cast<long long>(std::time(nullptr));
}

/// True when `pid` is an orvex other than this one that has not ended: a run whose lock file
/// was removed under it while it had /system open, so that this run's lock keeps nothing apart.
/// False without /proc.
bool another_run_alive(long pid) {
  if (pid <= 0 || pid == static_cast<long>(getpid())) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE* stat = std::fopen(path, "re");
  if (stat == nullptr) return false;
  char text[512];
  const bool got = std::fgets(text, sizeof text, stat) != nullptr;
  std::fclose(stat);
  // "pid (name) state ...": the name may hold anything, so the state after the last ')'.
  const char* open = got ? std::strchr(text, '(') : nullptr;
  const char* close = got ? std::strrchr(text, ')') : nullptr;
  if (open == nullptr || close == nullptr || close < open || close[1] != ' ') return false;
  const char state = close[2];
  return std::string_view(open + 1, static_cast<std::size_t>(close - open - 1)) == "orvex" &&
         state != 'Z' && state != 'X' && state != '\0';
}

/// False when /proc/self/mountinfo can be read and names no mount at `point`: a bind that the
/// previous run removed, killed before it could note so.
bool may_be_mounted(std::string_view point) {
  FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
  if (mounts == nullptr) return true;
  bool found = false;
  char* entry = nullptr;
  std::size_t capacity = 0;
  // "ID PARENT MAJOR:MINOR ROOT POINT ...": the fifth field (these points need no escapes).
  while (!found && getline(&entry, &capacity, mounts) > 0) {
    std::string_view rest = entry;
    for (int field = 0; field < 4 && !rest.empty(); ++field) {
      const std::size_t blank = rest.find(' ');
      rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
    }
    found = rest.substr(0, rest.find(' ')) == point;
  }
  std::free(entry);
  const bool failed = std::ferror(mounts) != 0;
  std::fclose(mounts);
  return found || failed;
}

/// The state a previous run left, if there is a trusted file; an untrusted one is removed.
bool load_left_open(State& left) {
  const std::string path(LEFT_OPEN_PATH);
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    const int error = errno;
    if (unlink(path.c_str()) == 0) {
      write(line(Stream::err, "orvex: removed ", path, ", which could not be read (",
                 std::strerror(error), ")"));
    }
    return false;
  }
  struct stat metadata;
  const bool trusted = fstat(fd, &metadata) == 0 && S_ISREG(metadata.st_mode) &&
                       metadata.st_uid == 0 && (metadata.st_mode & 07777) == 0600;
  const FileContents contents = trusted ? read_to_end(fd, STATE_LIMIT) : FileContents{};
  close(fd);
  if (!trusted || contents.error != 0 || contents.over_limit) {
    if (unlink(path.c_str()) == 0) {
      write(line(Stream::err, "orvex: removed ", path,
                 ", which is no state file of root's own with mode 0600"));
    } else {
      write(line(Stream::err, "orvex: cannot remove ", path,
                 ", which is no state file of root's own with mode 0600: ", std::strerror(errno)));
    }
    return false;
  }
  std::string_view rest = contents.bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view entry = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (entry.starts_with("pid ")) {
      left.pid = std::strtol(std::string(entry.substr(4)).c_str(), nullptr, 10);
    } else if (entry.starts_with("since ")) {
      left.since = std::strtoll(std::string(entry.substr(6)).c_str(), nullptr, 10);
    } else if (entry == "read-write") {
      left.read_write = true;
    } else {
      for (int i = 0; i < 3; ++i) {
        if (entry == "bind " + std::string(BIND_POINTS[i])) left.binds[i] = true;
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (left.binds[i] && !may_be_mounted(BIND_POINTS[i])) left.binds[i] = false;
  }
  // Nothing left that it noted (killed after its last unmount, before noting it): no leftover.
  if (!left.anything_open()) {
    unlink(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

void record_opening(bool on) { recording = on; }

void note_read_write(bool open) {
  if (!recording) return;
  if (open) begin_if_first();
  state.read_write = open;
  store();
}

void note_bind(int index, bool open) {
  if (!recording) return;
  if (open) begin_if_first();
  state.binds[index] = open;
  store();
}

bool bind_noted(int index) { return state.binds[index]; }

std::vector<PutBackStep> read_only_steps() {
  std::vector<PutBackStep> steps;
  steps.emplace_back(hold_userspace_packages);  // a failed hold prints its own FAIL line
  steps.emplace_back([] {
    if (remount_system(true)) {
      note_read_write(false);
      return true;
    }
    print_fail("Failed to remount /system in ro mode");
    return false;
  });
  return steps;
}

void put_back_what_was_left_open() {
  // Once a run: after that the file is this run's own (update calls the commands remount and
  // mount, which look as well).
  static bool looked = false;
  if (looked || !holding_partition_lock()) return;
  looked = true;
  State left;
  if (!load_left_open(left)) return;
  if (another_run_alive(left.pid)) {
    fail(line(Stream::err, "orvex: another orvex run (PID ", std::to_string(left.pid),
              ") is changing the system partition; nothing was done"));
  }
  write(line(Stream::err, "orvex: a previous orvex run (PID ", std::to_string(left.pid),
             ") ended without putting /system back; putting it back now"));
  // This run takes it over: killed during the put-back, it leaves the file for the next.
  state = left;
  std::vector<PutBackStep> steps;
  if (left.read_write) steps = read_only_steps();
  if (left.binds[0] || left.binds[1] || left.binds[2]) {
    for (PutBackStep& step : unbind_steps("Unmounting system bindings in /system ...", true, true)) {
      steps.push_back(std::move(step));
    }
  }
  bool all_back;
  {
    OpenPartition leftover(std::move(steps));
    all_back = leftover.put_back();
  }
  // Tried once: what did not get back is reported above and not tried again by every later
  // run (a bind someone removed by hand would otherwise keep each of them from working).
  state = State{};
  store();
  end_if_interrupted();
  if (!all_back) end_process(1);
}
