#include "util/fs.h"

#include <sys/wait.h>

#include <memory>
#include <string>

#include "launch.h"
#include "output.h"
#include "util/left_open.h"

namespace {

// The exact command texts the system runs, the inner `sh -c` included: keep them as they
// are, quoting and all.
constexpr const char* BINDS[] = {
    "sh -c 'mount --bind /dev /system/dev'",
    "sh -c 'mount --bind /sys /system/sys'",
    "sh -c 'mount --bind /proc /system/proc'",
};

constexpr const char* UNBINDS[] = {
    "sh -c 'umount /system/dev'",
    "sh -c 'umount /system/sys'",
    "sh -c 'umount /system/proc'",
};

/// The bind being made now, -1 between them: an internal abort at its start (a shell that
/// cannot start) puts the machine back before the bind was made.
int binding_now = -1;

}  // namespace

void mount_system() {
  for (int i = 0; i < 3; ++i) {
    if (stop_requested()) return;
    // Noted before it is made (util/left_open.h), dropped again when it was not: a bind that
    // was never made is not missed when its unmount fails.
    note_bind(i, true);
    binding_now = i;
    const bool made = run_shell_status(BINDS[i]).success();
    binding_now = -1;
    if (!made) note_bind(i, false);
  }
}

bool umount_system() {
  bool all = true;
  for (const char* unbind : UNBINDS) {
    if (!run_shell_status(unbind).success()) all = false;
  }
  return all;
}

std::vector<PutBackStep> unbind_steps(std::string_view announce, bool failure_counts,
                                      bool only_noted) {
  // Shared by the steps: whether one of the unmounts did not get there.
  auto missed = std::make_shared<bool>(false);
  std::vector<PutBackStep> steps;
  steps.emplace_back([message = std::string(announce)] {
    print_info(message);
    return true;
  });
  for (int i = 0; i < 3; ++i) {
    steps.emplace_back([i, failure_counts, only_noted, missed] {
      if (only_noted && !bind_noted(i)) return true;
      const ExitStatus status = run_shell_status(UNBINDS[i]);
      // Ended by any signal (a hang-up, a SIGTERM to the group, an interrupt): cut short.
      const bool back = !WIFSIGNALED(status.wait_status) &&
                        (!failure_counts || !bind_noted(i) || i == binding_now || status.success());
      if (status.success()) note_bind(i, false);
      if (!back) *missed = true;
      return back;
    });
  }
  steps.emplace_back([missed] {
    if (*missed) print_fail("Failed to unmount system bindings in /system");
    return true;
  });
  return steps;
}

bool remount_system(bool readonly) {
  if (readonly) {
    print_info("Remounting /system in ro mode...");
    return run_shell_status("mount -o remount,ro /system").success();
  }
  print_info("Remounting /system in rw mode...");
  return run_shell_status("mount -o remount,rw /system").success();
}
