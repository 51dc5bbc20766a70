#!/usr/bin/env python3
"""orvex when the user interrupts, the terminal goes away, two runs meet or the package list is
no list: run inside scripts/sandbox with the harness of system_test.py.

    interrupt_test.py --orvex PATH --sandbox PATH [unittest arguments, e.g. a test name]

Whatever happens, the machine must end up put back (read-only, unbound, userspace held) and
the run must end as it says: by the signal that interrupted it, with a FAIL line and status 1
for a step that did not put the machine back, with 101 for an internal abort.
"""

import os
import pty
import select
import shlex
import shutil
import signal
import subprocess
import sys
import time

import system_test as harness
from system_test import AFTERWARDS, RUN_HELPER, SystemPartitionCase, fail, info, status_lines

# Stands in, first on PATH, for a program that orvex starts (directly or through sh): runs the
# real one, if any, and then, when "NAME ARGS" matches the pattern $INTERRUPT_AT, sends the
# signal $INTERRUPT_WITH to its whole process group, as a key or a hang-up at that moment would.
# So the step has done its work, and ends by the signal all the same. When "NAME ARGS" matches
# $FAIL_AT instead, the program does nothing and exits with 32, as a mount that failed does.
INTERRUPTER = r"""#!/bin/sh
name=$(basename "$0")
status=0
case "$name $*" in
$FAIL_AT) exit 32 ;;
esac
case $name in
apt) echo "apt stand-in: $*" ;;
efibootmgr|reboot) echo "$name $*" >>/tmp/ran ;;
*) "/usr/bin/$name" "$@"; status=$? ;;
esac
case "$name $*" in
$INTERRUPT_AT) kill -"$INTERRUPT_WITH" 0; sleep 1 ;;
esac
exit $status
"""

INTERRUPTERS = r"""
mkdir -p /tmp/interrupter
cat >/tmp/interrupter/stand-in <<'EOF'
""" + INTERRUPTER + r"""EOF
chmod 755 /tmp/interrupter/stand-in
for program in mount umount dpkg apt-mark efibootmgr reboot; do
    cp /tmp/interrupter/stand-in /usr/local/sbin/$program
done
mount -o remount,rw /system
mkdir -p /system/usr/local/sbin
cp /tmp/interrupter/stand-in /system/usr/local/sbin/apt
mount -o remount,ro /system
: >/tmp/ran
"""

# Takes the stand-ins away again, before AFTERWARDS looks at the machine.
NO_INTERRUPTERS = "rm -f /usr/local/sbin/mount /usr/local/sbin/umount /usr/local/sbin/dpkg " \
    "/usr/local/sbin/apt-mark\ncp /tmp/ran \"$d/ran\"\n"

# grun NAME ARG...: orvex in a session and process group of its own (so that a signal to the
# group reaches orvex and its children only), NAME.out, NAME.err and NAME.status ("exit N",
# "signal N", or "hangs" for a run still there after 90 seconds, then killed) in $d, and the
# time it ended (CLOCK_MONOTONIC) in NAME.ended.
GROUP_RUN = r"""
grun() {
    name=$1; shift
    python3 -c '
import os, signal, subprocess, sys, time
d, name = sys.argv[1], sys.argv[2]
with open(f"{d}/{name}.out", "wb") as out, open(f"{d}/{name}.err", "wb") as err:
    child = subprocess.Popen(sys.argv[3:], stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                             start_new_session=True)
    try:
        code = child.wait(timeout=90)
        result = f"signal {-code}" if code < 0 else f"exit {code}"
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()
        result = "hangs"
with open(f"{d}/{name}.ended", "w") as ended:
    ended.write(str(time.clock_gettime(time.CLOCK_MONOTONIC)))
with open(f"{d}/{name}.status", "w") as status:
    status.write(result)
' "$d" "$name" "$o" "$@"
}
"""

START = [("INFO", "Starting os update ..."), ("INFO", "Remounting /system in rw mode...")]
BIND = [("INFO", "Binding /dev, /sys and /proc to /system ...")]
HOLD = [("INFO", "Locking apt ..."), ("INFO", "Finished apt locking")]
HOLD_FAILED = [("INFO", "Locking apt ..."), ("FAIL", "Command execution failed")]
RO = [("INFO", "Remounting /system in ro mode...")]
RO_FAILED = RO + [("FAIL", "Failed to remount /system in ro mode")]
UNBIND = [("INFO", "Unmounting system bindings in /system ...")]
UNBIND_FAILED = UNBIND + [("FAIL", "Failed to unmount system bindings in /system")]

# Each step of `update -y` with the status lines that the run shows when the signal comes
# there, and whether the userspace packages are held afterwards. None of them ends with
# "Finished os update ...": the run ends by the signal. The put-back steps (from the listing
# on) ignore a signal to the group and get there all the same.
UPDATE_STEPS = [
    ("mount -o remount,rw /system", START + HOLD + RO + UNBIND, True),
    ("mount --bind /dev /system/dev", START + BIND + HOLD + RO + UNBIND, True),
    ("mount --bind /sys /system/sys", START + BIND + HOLD + RO + UNBIND, True),
    ("mount --bind /proc /system/proc", START + BIND + HOLD + RO + UNBIND, True),
    ("apt -y upgrade", START + BIND + HOLD + RO + UNBIND, True),
    ("dpkg --get-selections", START + BIND + HOLD + RO + UNBIND, True),
    ("apt-mark hold*", START + BIND + HOLD + RO + UNBIND, True),
    ("mount -o remount,ro /system", START + BIND + HOLD + RO + UNBIND, True),
    ("umount /system/dev", START + BIND + HOLD + RO + UNBIND, True),
    ("umount /system/proc", START + BIND + HOLD + RO + UNBIND, True),
]


class InterruptCase(SystemPartitionCase):
    def run_interrupted(self, runs, before=""):
        """`runs`: (name, step pattern, signal, orvex words); each run in a fresh sandbox, after
        the commands `before`."""
        for name, step, sig, words in runs:
            self.run_sandbox(
                RUN_HELPER + GROUP_RUN + INTERRUPTERS + before
                + f"export INTERRUPT_AT='{step}' INTERRUPT_WITH={sig.name[3:]}\ngrun {name} {words}\n"
                + (NO_INTERRUPTERS + AFTERWARDS).replace('"$d/', f'"$d/{name}-'))

    def assert_machine_put_back(self, name, held=True):
        mounts = harness.mounts_of(self.text(f"{name}-mountinfo-after"))
        self.assertIn("ro", mounts["/system"][-1][0], "read-only")
        for point in ("/system/dev", "/system/sys", "/system/proc"):
            self.assertNotIn(point, mounts, "unbound")
        expected = harness.userspace_packages(self.text(f"{name}-selections"))
        held_now = harness.without_arch(self.text(f"{name}-held").split())
        self.assertEqual(held_now, harness.without_arch(expected) if held else set())


class Interrupts(InterruptCase):
    def test_an_interrupt_at_each_step_of_update_puts_back_and_ends_by_it(self):
        # SIGINT at every step, SIGQUIT at two; SIGTERM and SIGHUP to the group at every step.
        runs = []
        for i, (step, _, _) in enumerate(UPDATE_STEPS):
            for sig in (signal.SIGINT, signal.SIGTERM):
                runs.append((f"s{i}-{sig.name}", step, sig, "update -y"))
        runs.append(("q-apt", "apt -y upgrade", signal.SIGQUIT, "update -y"))
        runs.append(("q-ro", "mount -o remount,ro /system", signal.SIGQUIT, "update -y"))
        runs.append(("h-apt", "apt -y upgrade", signal.SIGHUP, "update -y"))
        runs.append(("h-dev", "mount --bind /dev /system/dev", signal.SIGHUP, "update -y"))
        runs.append(("h-hold", "apt-mark hold*", signal.SIGHUP, "update -y"))
        self.run_interrupted(runs)
        lines = {step: (expected, held) for step, expected, held in UPDATE_STEPS}
        for name, step, sig, _ in runs:
            with self.subTest(f"{sig.name} at {step}"):
                expected, held = lines[step]
                self.assertEqual(self.text(f"{name}.status"), f"signal {sig.value}")
                self.assertEqual(status_lines(self.read(f"{name}.out")), expected)
                self.assertNotIn(b"orvex", self.read(f"{name}.err"))
                self.assert_machine_put_back(name, held)

    def test_a_signal_to_the_group_at_an_unbind_does_not_cut_it_short(self):
        # Whatever the signal, the unmounts go on to their end; the run ends by it afterwards.
        cases = [
            # (command, commands before it, status lines)
            ("umount", '"$o" mount >/dev/null 2>&1 </dev/null\n', UNBIND),
            ("shell", "", [("INFO", "Mounting file systems ..."), ("INFO", "Entering chroot ..."),
                           ("INFO", "Unmounting file systems ...")]),
        ]
        signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
        for words, before, _ in cases:
            self.run_interrupted([(f"{words}-{sig.name}", "umount /system/dev", sig, words) for sig in signals],
                                 before)
        for words, _, lines in cases:
            for sig in signals:
                name = f"{words}-{sig.name}"
                with self.subTest(f"{sig.name} at umount /system/dev of {words}"):
                    self.assertEqual(self.text(f"{name}.status"), f"signal {sig.value}")
                    self.assertEqual(status_lines(self.read(f"{name}.out")), lines)
                    self.assert_machine_put_back(name, held=False)

    def test_an_interrupt_at_reboot_and_lock_starts_nothing_after_it(self):
        cases = [
            # (name, step, orvex words, status lines, what ran of efibootmgr and reboot)
            ("efibootmgr", "efibootmgr*", "reboot -fw", [], ["efibootmgr --bootnext 0"]),
            ("reboot-fw", "reboot*", "reboot -fw", [("INFO", "Rebooting system into firmware settings")],
             ["efibootmgr --bootnext 0", "reboot "]),
            ("reboot", "reboot*", "reboot", [("INFO", "Rebooting system")], ["reboot "]),
            ("listing", "dpkg --get-selections", "lock", HOLD_FAILED, []),
            ("apt-mark", "apt-mark hold*", "lock", HOLD_FAILED, []),
            ("unlock", "apt-mark unhold*", "unlock",
             [("INFO", "Unlocking apt (DANGEROUS!) ..."), ("FAIL", "Command execution failed")], []),
        ]
        runs = []
        for name, step, words, _, _ in cases:
            for sig in (signal.SIGINT, signal.SIGQUIT):
                runs.append((f"{name}-{sig.name}", step, sig, words))
        self.run_interrupted(runs)
        expected = {name: (lines, ran) for name, _, _, lines, ran in cases}
        for name, step, sig, words in runs:
            with self.subTest(f"{sig.name} at {step} of {words}"):
                lines, ran = expected[name.rsplit("-", 1)[0]]
                self.assertEqual(self.text(f"{name}.status"), f"signal {sig.value}")
                self.assertEqual(status_lines(self.read(f"{name}.out")), lines)
                self.assertEqual(self.text(f"{name}-ran").splitlines(), ran)
                if words == "lock":
                    # apt-mark never started after a listing cut short; an interrupted one
                    # held all the same (the stand-in ran it in full), yet is no success.
                    self.assertEqual(self.text(f"{name}-held") == "", step.startswith("dpkg"))


class StepFailures(InterruptCase):
    def test_a_put_back_step_that_fails_by_its_exit_status_is_no_finished_update(self):
        # (name, the step whose program exits with 32, status lines, what stays open)
        cases = [
            ("ro", "mount -o remount,ro /system", START + BIND + HOLD + RO_FAILED + UNBIND, "rw"),
            ("dev", "umount /system/dev", START + BIND + HOLD + RO + UNBIND_FAILED, "/system/dev"),
        ]
        for name, step, _, _ in cases:
            self.run_sandbox(
                RUN_HELPER + INTERRUPTERS + f"export FAIL_AT='{step}'\nrun {name} update -y\n"
                + (NO_INTERRUPTERS + AFTERWARDS).replace('"$d/', f'"$d/{name}-'))
        for name, step, lines, left_open in cases:
            with self.subTest(step):
                self.assertEqual(self.status(name), 1)
                self.assertEqual(status_lines(self.read(f"{name}.out")), lines)
                mounts = harness.mounts_of(self.text(f"{name}-mountinfo-after"))
                if left_open == "rw":
                    self.assertIn("rw", mounts["/system"][-1][0])
                else:
                    self.assertIn(left_open, mounts)
                    self.assertIn("ro", mounts["/system"][-1][0])


# Loaded into orvex alone (it takes itself out of the environment that orvex hands on): the
# $SPAWN_FAIL_AT-th program that orvex starts fails to start with ENOEXEC, as a `sh` that is no
# program would; before the $SPAWN_TERM_AT-th, orvex gets a SIGTERM.
SPAWN_SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>

static int fail_at, term_at, calls;

__attribute__((constructor)) static void take_settings(void) {
    const char* fail = getenv("SPAWN_FAIL_AT");
    const char* term = getenv("SPAWN_TERM_AT");
    fail_at = fail ? atoi(fail) : 0;
    term_at = term ? atoi(term) : 0;
    unsetenv("SPAWN_FAIL_AT");
    unsetenv("SPAWN_TERM_AT");
    unsetenv("LD_PRELOAD");
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    typedef int (*spawn_function)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                                  const posix_spawnattr_t*, char* const[], char* const[]);
    ++calls;
    if (calls == fail_at) return ENOEXEC;
    if (calls == term_at) raise(SIGTERM);
    spawn_function real = (spawn_function)dlsym(RTLD_NEXT, "posix_spawnp");
    return real(pid, file, actions, attributes, argv, envp);
}
"""

# The stand-in apt inside /system for the order of the put-back: the upgrade starts a process in
# a session of its own (no signal to the group reaches it) that outlives its shells, then
# interrupts its own group as Ctrl-C would. The first put-back step (the package listing) notes
# whether that process is still there.
LEAVING_APT = r"""
mount -o remount,rw /system
cat >/system/usr/local/sbin/apt <<'END'
#!/bin/sh
case $* in
*upgrade)
    setsid -f sh -c 'echo $$ >/tmp/left-behind.pid; exec sleep 60' </dev/null >/dev/null 2>&1
    i=0; until [ -s /tmp/left-behind.pid ] || [ $i -gt 200 ]; do sleep 0.05; i=$((i + 1)); done
    kill -INT 0; sleep 5 ;;
esac
END
mount -o remount,ro /system
cat >/usr/local/sbin/dpkg <<'END'
#!/bin/sh
if [ "$1" = --get-selections ]; then
    if kill -0 "$(cat /system/tmp/left-behind.pid)" 2>/dev/null; then echo alive; else echo gone; fi >>"$LISTING_SEEN"
fi
exec /usr/bin/dpkg "$@"
END
chmod 755 /usr/local/sbin/dpkg
"""

# Runs orvex ($o) with the shim in a PID namespace of its own, under a PID 1 that notes each
# SIGTERM it gets; NAME.out, NAME.err, NAME.status, NAME.pid1 and NAME-mountinfo-after (that
# namespace's mount table) in $d. Used as: under_pid1 NAME ARG...
UNDER_PID1 = r"""
under_pid1() {
    name=$1; shift
    unshare --pid --fork --mount-proc python3 -c '
import os, signal, subprocess, sys
d, name, shim = sys.argv[1], sys.argv[2], sys.argv[3]
got = []
signal.signal(signal.SIGTERM, lambda *_: got.append("SIGTERM"))
with open(f"{d}/{name}.out", "wb") as out, open(f"{d}/{name}.err", "wb") as err:
    child = subprocess.Popen(sys.argv[4:], stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                             env=dict(os.environ, LD_PRELOAD=shim))
    code = child.wait()
with open(f"{d}/{name}.status", "w") as status:
    status.write(f"signal {-code}" if code < 0 else f"exit {code}")
with open(f"{d}/{name}.pid1", "w") as pid1:
    pid1.write(" ".join(got))
with open("/proc/self/mountinfo") as table, open(f"{d}/{name}-mountinfo-after", "w") as copy:
    copy.write(table.read())
' "$d" "$name" "$d/shim.so" "$o" "$@"
}
"""


class PutBackOrder(InterruptCase):
    def setUp(self):
        super().setUp()
        self.write("shim.c", SPAWN_SHIM)
        compiler = shutil.which("cc") or shutil.which("gcc")
        subprocess.run([compiler, "-shared", "-fPIC", "-o", self.path("shim.so"), self.path("shim.c"), "-ldl"],
                       check=True)

    def run_under_pid1(self, name, settings):
        self.run_sandbox(RUN_HELPER + UNDER_PID1 + settings + f"under_pid1 {name} update -y\n"
                         + AFTERWARDS.replace('"$d/mountinfo-after"', "/dev/null").replace('"$d/', f'"$d/{name}-'))

    def test_what_an_interrupted_action_left_behind_has_ended_before_the_first_step(self):
        self.run_interrupted([("left", "no step", signal.SIGINT, "update -y")],
                             LEAVING_APT + 'export LISTING_SEEN="$d/left-at-listing"\n')
        self.assertEqual(self.text("left.status"), f"signal {signal.SIGINT.value}")
        self.assertEqual(status_lines(self.read("left.out")), START + BIND + HOLD + RO + UNBIND)
        self.assertEqual(self.text("left-at-listing"), "gone\n")
        self.assert_machine_put_back("left")

    def test_an_internal_abort_while_the_partition_is_open_puts_it_back_first(self):
        # The third program (the shell of the second bind) cannot start.
        self.run_under_pid1("abort", "export SPAWN_FAIL_AT=3\n")
        self.assertEqual(self.text("abort.status"), "exit 101")
        # The unmounts of the put-back (the two binds never made) complain before the diagnostic.
        self.assertEqual(self.text("abort.err").splitlines(), [
            "umount: /system/sys: not mounted.", "umount: /system/proc: not mounted.",
            "Failed to start the shell for 'sh -c 'mount --bind /sys /system/sys'': Exec format error"])
        self.assertEqual(status_lines(self.read("abort.out")), START + BIND + HOLD + RO + UNBIND)
        self.assert_machine_put_back("abort")

    def test_a_sigterm_before_the_first_program_is_passed_on_to_nobody(self):
        self.run_under_pid1("early", "export SPAWN_TERM_AT=1\n")
        self.assertEqual(self.text("early.pid1"), "", "PID 1 got no signal")
        self.assertEqual(self.text("early.status"), f"signal {signal.SIGTERM.value}")
        self.assertEqual(status_lines(self.read("early.out")), START + HOLD + RO + UNBIND)
        self.assert_machine_put_back("early")


# The stand-in apt inside /system for a signal sent to orvex alone: "apt update" is a script
# that a shell inside the chroot waits for, that keeps a file of /system open for writing and
# that outlives its shells unless it is ended itself; "apt -y upgrade" only notes that it began.
LINGERING_APT = r"""
mount -o remount,rw /system
cat >/system/usr/local/sbin/apt <<'EOF'
#!/bin/sh
case $* in
update) exec 3>>/var/lib/apt-lingering; touch /tmp/apt-updating; sleep 3; echo "update ended" >>/tmp/apt-log ;;
*) echo "$* began" >>/tmp/apt-log ;;
esac
EOF
mount -o remount,ro /system
"""


class SignalToOrvexAlone(InterruptCase):
    def test_the_whole_action_ends_before_the_machine_is_put_back(self):
        # (name, orvex words, signal): sent to orvex's PID only, while "apt update" runs.
        cases = [("term", "update -y", signal.SIGTERM), ("hup", "update -y", signal.SIGHUP),
                 ("term-ask", "update", signal.SIGTERM)]
        for name, words, sig in cases:
            self.run_sandbox(
                RUN_HELPER + INTERRUPTERS + LINGERING_APT
                + f'"$o" {words} >"$d/{name}.out" 2>"$d/{name}.err" </dev/null & pid=$!\n'
                + "i=0; until [ -e /system/tmp/apt-updating ] || [ $i -gt 1200 ]; do sleep 0.05; i=$((i + 1)); done\n"
                + f'kill -{sig.name[3:]} $pid; wait $pid; echo $? >"$d/{name}.status"\n'
                # Time for anything left behind to go on, as it would after orvex's end.
                + f'sleep 4; cp /system/tmp/apt-log "$d/{name}-apt-log" 2>/dev/null || : >"$d/{name}-apt-log"\n'
                + (NO_INTERRUPTERS + AFTERWARDS).replace('"$d/', f'"$d/{name}-'))
        for name, words, sig in cases:
            with self.subTest(f"{sig.name} to orvex {words}"):
                self.assertEqual(self.status(name), 128 + sig.value)
                self.assertEqual(status_lines(self.read(f"{name}.out")), START + BIND + HOLD + RO + UNBIND)
                self.assertEqual(self.text(f"{name}-apt-log"), "", "no apt step ran on or began after")
                self.assert_machine_put_back(name)


# Typed at the chroot shell: a job that ignores hang-ups, running before the next command.
NOHUP_JOB = ("nohup sh -c 'echo $$ >/dev/shm/nohup.pid; exec sleep 301' >/dev/null 2>&1 & "
             "until [ -s /dev/shm/nohup.pid ]; do sleep 0.05; done; ")


class Hangup(SystemPartitionCase):
    def test_a_terminal_that_goes_away_puts_back(self):
        # Inside the sandbox: orvex on a terminal of its own (it is the session leader, as a
        # login shell's job is in its session); once PATTERN is shown (after TEXT is typed at
        # the chroot shell, if any), the terminal is closed, as when an ssh connection drops (an
        # empty PATTERN: once orvex has ended). A run still there a minute later "hangs".
        on_terminal = r"""
import os, pty, select, signal, sys, time
d, name, orvex, pattern, text = sys.argv[1:6]
pid, fd = pty.fork()
if pid == 0:
    os.environ["SHELL"] = "/bin/sh"
    os.dup2(os.open(f"{d}/{name}.err", os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 2)
    os.execv(orvex, [orvex] + sys.argv[6:])
seen, deadline = b"", time.monotonic() + 120
def read_until(wanted):
    # b"": until orvex has ended and closed the terminal.
    global seen
    while (not wanted or wanted not in seen) and time.monotonic() < deadline:
        if select.select([fd], [], [], 1)[0]:
            try:
                got = os.read(fd, 4096)
            except OSError:
                got = b""
            if not got:
                return
            seen += got
if text:
    read_until(b"Entering chroot ...")
    os.write(fd, text.encode())
read_until(pattern.encode())
os.close(fd)
status = "hangs"
for _ in range(600):
    ended, code = os.waitpid(pid, os.WNOHANG)
    if ended:
        status = f"signal {os.WTERMSIG(code)}" if os.WIFSIGNALED(code) else f"exit {os.WEXITSTATUS(code)}"
        break
    time.sleep(0.1)
else:
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
open(f"{d}/{name}.status", "w").write(status)
open(f"{d}/{name}.out", "wb").write(seen)
"""
        self.write("on-terminal.py", on_terminal)
        # What comes after the hang-up goes to a terminal that is gone.
        shell_lines = [("INFO", "Mounting file systems ..."), ("INFO", "Entering chroot ...")]
        cases = [
            # (name, orvex words, shown before the hang-up, typed first, status, status lines,
            #  held, a pattern that standard error holds)
            ("apt-question", "update", "Do you want to continue? [Y/n]", "", "signal 1", START + BIND, True, ""),
            # A job that ignores the hang-up outlives the shell: it gets the grace period.
            # ("started" once nohup has made the hang-up ignored: the job's shell is running.)
            ("shell-nohup", "shell", "started", NOHUP_JOB + "echo sta''rted\r", "signal 1", shell_lines, False,
             r"orvex: ended with SIGKILL what was left running: \d+ \(sleep\)\n"),
            # Left the usual way: the job would keep /system/dev busy; it is hung up on, then
            # killed, and the binds go.
            ("shell-exit", "shell", "", NOHUP_JOB + "exit\r", "exit 0",
             shell_lines + [("INFO", "Unmounting file systems ..."), ("INFO", "Leaving chroot ...")], False,
             r"orvex: ended with SIGKILL what was left running: \d+ \(sleep\)\n"),
        ]
        for name, words, pattern, text, _, _, _, _ in cases:
            self.run_sandbox(
                RUN_HELPER + INTERRUPTERS
                + "mount -o remount,rw /system\n"
                + "printf '#!/bin/sh\\ncase $* in upgrade) printf \"Do you want to continue? [Y/n] \"; read a;; esac\\n'"
                + " >/system/usr/local/sbin/apt\nmount -o remount,ro /system\n"
                + f'python3 "$d/on-terminal.py" "$d" {name} "$o" "{pattern}" {shlex.quote(text)} {words}\n'
                + NO_INTERRUPTERS + AFTERWARDS.replace('"$d/', f'"$d/{name}-'))
        for name, _, _, _, status, lines, held, err in cases:
            with self.subTest(name):
                if err:
                    self.assertRegex(self.text(f"{name}.err"), err)
                self.assertEqual(self.text(f"{name}.status"), status)
                self.assertEqual(status_lines(self.read(f"{name}.out")), lines)
                InterruptCase.assert_machine_put_back(self, name, held)


# The stand-in apt inside /system: the upgrade marks that it runs and waits until it is
# released, for as long as the second runs need.
WAITING_APT = r"""
mount -o remount,rw /system
cat >/system/usr/local/sbin/apt <<'EOF'
#!/bin/sh
case $* in
*upgrade)
    touch /tmp/upgrading
    i=0; while [ ! -e /tmp/release ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done ;;
esac
EOF
mount -o remount,ro /system
"""


class TwoRuns(SystemPartitionCase):
    def test_a_second_run_refuses_while_the_first_changes_the_partition(self):
        seconds = ["update -y", "remount -ro", "mount", "umount", "lock", "unlock", "shell", "reboot",
                   "reboot -fw"]
        script = (
            RUN_HELPER + INTERRUPTERS + WAITING_APT
            + '"$o" update -y >"$d/first.out" 2>"$d/first.err" </dev/null & first=$!\n'
            + 'echo $first >"$d/first.pid"\n'
            + "i=0; until [ -e /system/tmp/upgrading ] || [ $i -gt 1200 ]; do sleep 0.05; i=$((i + 1)); done\n"
            + 'cat /proc/self/mountinfo >"$d/mounts-before"\n'
            + "".join(f'run second{i} {w}\ncat /proc/self/mountinfo >"$d/mounts-{i}"\n'
                      for i, w in enumerate(seconds))
            + 'touch /system/tmp/release; wait $first; echo $? >"$d/first.status"\n'
            + "rm -f /system/tmp/upgrading /system/tmp/release\n"
            + "run after lock\n"
            + NO_INTERRUPTERS + AFTERWARDS)
        self.run_sandbox(script)
        first = self.text("first.pid").strip()
        before = self.read("mounts-before")
        for i, words in enumerate(seconds):
            with self.subTest(words):
                self.assertEqual(self.status(f"second{i}"), 1)
                self.assertEqual(self.read(f"second{i}.out"), b"")
                self.assertEqual(
                    self.text(f"second{i}.err"),
                    f"orvex: another orvex run (PID {first}) is changing the system partition; "
                    "nothing was done\n")
                self.assertEqual(self.read(f"mounts-{i}"), before, "nothing changed")
        self.assertEqual(self.status("first"), 0)
        self.assertEqual(status_lines(self.read("first.out")), harness.UPDATE_LINES)
        self.assertEqual(self.text("ran"), "", "nothing rebooted")
        self.assertEqual(self.status("after"), 0, "the lock went with the first run")
        self.assert_put_back()


# The stand-in apt inside /system for the scenarios below. The upgrade notes the mount table it
# sees, then acts as $APT_DOES says:
# - "leave": starts a job with `&` (which ignores SIGINT, as every such job of sh does) that
#   lives on, then interrupts its own group as Ctrl-C would;
# - "leave-and-ask-again": the same, and the job asks a second time: it sends SIGINT to its new
#   parent, orvex, noting when;
# - "quit": sends SIGQUIT to its group, as Ctrl-\\ would, the shells up to orvex without a
#   core limit of their own;
# - "wait": waits until /tmp/release is there (for a run killed meanwhile);
# anything else: nothing more.
SCENARIO_APT = r"""
mount -o remount,rw /system
cat >/system/usr/local/sbin/apt <<'END'
#!/bin/sh
case $* in
*upgrade)
    { cat /proc/self/mountinfo; echo .; } >>/tmp/mounts-during
    case $APT_DOES in
    leave) sleep 301 & sleep 0.2; kill -INT 0; sleep 1 ;;
    leave-escaped)
        # Out of the group and the session, deaf to every ending signal but SIGKILL.
        setsid sh -c 'trap "" HUP INT QUIT TERM; exec sleep 301' </dev/null >/dev/null 2>&1 &
        sleep 0.2; kill -INT 0; sleep 1 ;;
    quit)
        # No core from the shells between here and orvex: only orvex's own would show.
        p=$$
        while [ "$(cat /proc/$p/comm)" != orvex ] && [ $p -gt 1 ]; do
            prlimit --pid $p --core=0:0
            read -r line </proc/$p/stat; set -- ${line##*) }; p=$2
        done
        kill -QUIT 0; sleep 1 ;;
    leave-and-ask-again)
        sh -c 'sleep 0.5; read -r line </proc/$$/stat; set -- ${line##*) }
               python3 -c "import time; print(time.clock_gettime(time.CLOCK_MONOTONIC))" >/tmp/asked-again
               kill -INT $2; exec sleep 301' &
        sleep 0.2; kill -INT 0; sleep 1 ;;
    wait)
        touch /tmp/upgrading
        i=0; while [ ! -e /tmp/release ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done ;;
    esac ;;
esac
END
mount -o remount,ro /system
"""

# An update killed outright while apt runs: read-write and bound, nobody to put it back. Its
# PID in $d/first.pid, the state file's mode, owner and text in $d/state-mode and $d/state.
KILLED_UPDATE = r"""
APT_DOES=wait "$o" update -y >/dev/null 2>&1 </dev/null & first=$!
echo $first >"$d/first.pid"
i=0; until [ -e /system/tmp/upgrading ] || [ $i -gt 1200 ]; do sleep 0.05; i=$((i + 1)); done
kill -KILL $first; wait $first
touch /system/tmp/release
sleep 0.3
stat -c '%a %U' /run/orvex.state >"$d/state-mode"
cp /run/orvex.state "$d/state"
: >/system/tmp/mounts-during
"""

# An update that waits in apt while its lock file is removed under it and a second run starts:
# PID of the first in $d/live.pid, its status in $d/live.status.
LIVE_UPDATE = r"""
APT_DOES=wait "$o" update -y >/dev/null 2>&1 </dev/null & live=$!
echo $live >"$d/live.pid"
i=0; until [ -e /system/tmp/upgrading ] || [ $i -gt 1200 ]; do sleep 0.05; i=$((i + 1)); done
rm /run/orvex.lock
grun $n.again lock
touch /system/tmp/release
wait $live; echo $? >"$d/live.status"
"""

LOCK_REFUSED = "orvex: the lock file /run/orvex.lock is not root's own with mode 0600; nothing was done\n"
RECOVERY_LINE = (r"orvex: a previous orvex run \(PID {first}\) ended without putting /system back; "
                 r"putting it back now\n")
LEFT_OPEN = HOLD + RO + UNBIND


class WhateverHappensAround(InterruptCase):
    def test_the_machine_is_put_back_whatever_happens_around_orvex(self):
        # (name, script: set-up and runs of orvex, each "grun $n.RUN"; {RUN: (status, standard
        #  error as a regular expression or None, status lines or None)}, put back afterwards)
        update = harness.UPDATE_LINES
        killed = r"orvex: ended with SIGKILL what was left running: \d+ \(sleep\)\n"
        cut = START + BIND + HOLD + RO + UNBIND
        scenarios = [
            ("grace", "APT_DOES=leave grun $n.update update -y\n",
             {"update": (f"signal {signal.SIGINT.value}", killed, cut)}, True),
            ("asked-again", "APT_DOES=leave-and-ask-again grun $n.update update -y\n"
                            'cp /system/tmp/asked-again "$d/asked-at"\n',
             {"update": (f"signal {signal.SIGINT.value}", killed, cut)}, True),
            ("grace-escaped", "APT_DOES=leave-escaped grun $n.update update -y\n",
             {"update": (f"signal {signal.SIGINT.value}", killed, cut)}, True),
            ("core", "mkdir /tmp/cores; cd /tmp/cores; ulimit -c unlimited\n"
                     "APT_DOES=quit grun $n.update update -y\n"
                     'cd /; ls -A /tmp/cores >"$d/cores"\n',
             {"update": (f"signal {signal.SIGQUIT.value}", "", cut)}, True),
        ]
        for command, own_lines in (("update -y", update), ("remount -ro", RO), ("umount", UNBIND),
                                   ("lock", HOLD)):
            scenarios.append(("after-kill-" + command.split()[0], KILLED_UPDATE + f"grun $n.again {command}\n"
                              + 'cp /system/tmp/mounts-during "$d/during"\n',
                              # umount's own unmounts find nothing left to unmount, and say so.
                              {"again": ("exit 0", RECOVERY_LINE + ("(umount: .*\\n)*" if command == "umount" else ""),
                                         LEFT_OPEN + own_lines)}, True))
        # SIGKILL to the whole group just after a step of update has done its work, then a new
        # update: it puts back what the state file says is left, and nothing else fails.
        recovered = (r"orvex: a previous orvex run \(PID [1-9]\d*\) ended without putting /system back; "
                     r"putting it back now\n")
        # Only what is still there is put back: a bind the killed run removed is not unmounted
        # again, and one it never made is left alone.
        for step, at, err, left in (("rw", "mount -o remount,rw /system", recovered, HOLD + RO),
                                    ("dev", "mount --bind /dev /system/dev", recovered, LEFT_OPEN),
                                    ("hold", "apt-mark hold*", recovered, LEFT_OPEN),
                                    # Read-only already, not yet noted: held and remounted again.
                                    ("ro", "mount -o remount,ro /system", recovered, LEFT_OPEN),
                                    ("unbind-dev", "umount /system/dev", recovered, UNBIND),
                                    ("unbind-sys", "umount /system/sys", recovered, UNBIND),
                                    ("unbind-proc", "umount /system/proc", "", [])):
            scenarios.append(("killed-at-" + step,
                              f"INTERRUPT_WITH=KILL INTERRUPT_AT='{at}' grun $n.first update -y\n"
                              "grun $n.again update -y\n",
                              {"first": (f"signal {signal.SIGKILL.value}", None, None),
                               "again": ("exit 0", err, left + update)}, True))
        # SIGTERM to the whole group at each step of that put-back: it goes to its end, then the
        # run ends by the signal without its own work.
        for step, at in (("hold", "apt-mark hold*"), ("ro", "mount -o remount,ro /system"),
                         ("unbind", "umount /system/sys")):
            scenarios.append(("recovery-term-at-" + step, KILLED_UPDATE
                              + f"INTERRUPT_WITH=TERM INTERRUPT_AT='{at}' grun $n.again lock\n",
                              {"again": (f"signal {signal.SIGTERM.value}", RECOVERY_LINE, LEFT_OPEN)}, True))
        # A put-back of the leftover that fails: reported, status 1, the command's own work not
        # done; the state file goes all the same, so that the next run starts afresh.
        scenarios.append(("after-kill-failing", KILLED_UPDATE + "export FAIL_AT='mount -o remount,ro /system'\n"
                          "grun $n.again lock\n",
                          {"again": ("exit 1", RECOVERY_LINE, HOLD + RO_FAILED + UNBIND)}, False))
        # A state file that is none: removed with one line (or silently when it names nothing
        # that orvex opens), and the command does its own work.
        not_state = "orvex: removed /run/orvex.state, which is no state file of root's own with mode 0600\n"
        scenarios += [
            ("state-fifo", "mkfifo -m 600 /run/orvex.state\ngrun $n.root lock\n",
             {"root": ("exit 0", not_state, HOLD)}, False),
            ("state-huge", "head -c 100000 /dev/zero | tr '\\0' 'x' >/run/orvex.state; chmod 600 /run/orvex.state\n"
                           "grun $n.root lock\n", {"root": ("exit 0", not_state, HOLD)}, False),
            ("state-users", "printf 'pid 7\\nsince 1\\nread-write\\n' >/run/orvex.state\n"
                            "chown 1500:1500 /run/orvex.state; chmod 600 /run/orvex.state\ngrun $n.root lock\n",
             {"root": ("exit 0", not_state, HOLD)}, False),
            # One that cannot even be opened (a link: never followed) is removed with its reason.
            ("state-link", "ln -s /etc/passwd /run/orvex.state\ngrun $n.root lock\n"
                           'grep -q "^root:" /etc/passwd && echo kept >"$d/link-target"\n',
             {"root": ("exit 0", r"orvex: removed /run/orvex.state, which could not be read "
                                 r"\(Too many levels of symbolic links\)\n", HOLD)}, False),
            # One that cannot be removed is not said to be.
            # Nor can update record there: it says so once and goes on, leaving no file behind.
            ("state-directory", "mkdir /run/orvex.state\ngrun $n.root update -y\n"
                                'ls -d /run/orvex.* >"$d/run-left"\n',
             {"root": ("exit 0", "orvex: cannot remove /run/orvex.state, which is no state file of root's "
                                 "own with mode 0600: Is a directory\n"
                                 "orvex: cannot record what is open of /system in /run/orvex.state: "
                                 "Is a directory\n", update)}, True),
            # The lock file removed under a run that has /system open: the next run, on a lock
            # file of its own, still keeps away from it.
            ("lock-removed", LIVE_UPDATE,
             {"again": ("exit 1", r"orvex: another orvex run \(PID {live}\) is changing the system partition; "
                                  r"nothing was done\n", [])}, True),
            ("state-elsewhere", "printf 'pid 7\\nsince 1\\nbind /etc\\nbind /system/../etc\\nbind /system/dev/x\\n' "
                                ">/run/orvex.state; chmod 600 /run/orvex.state\ngrun $n.root lock\n",
             {"root": ("exit 0", "", HOLD)}, False),
        ]
        as_user = "run_as=as-user grun $n.user shell\nrun_as=\ngrun $n.root lock\n"
        scenarios += [
            # A lock file that others may write, that is not root's or is a link: a user is
            # refused, root replaces it.
            ("lock-0666", ": >/run/orvex.lock; chmod 666 /run/orvex.lock\n" + as_user,
             {"user": ("exit 1", LOCK_REFUSED, []), "root": ("exit 0", "", HOLD)}, False),
            ("lock-users", ": >/run/orvex.lock; chown 1500:1500 /run/orvex.lock; chmod 600 /run/orvex.lock\n"
             + as_user, {"user": ("exit 1", LOCK_REFUSED, []), "root": ("exit 0", "", HOLD)}, False),
            ("lock-link", "ln -s /tmp/elsewhere /run/orvex.lock\n" + as_user
             + 'ls /tmp/elsewhere >"$d/elsewhere" 2>&1 || :\n',
             {"user": ("exit 1", LOCK_REFUSED, []), "root": ("exit 0", "", HOLD)}, False),
            ("lock-directory", "mkdir /run/orvex.lock\n" + as_user,
             {"user": ("exit 1", "orvex: cannot open the lock file /run/orvex.lock: Is a directory\n", []),
              "root": ("exit 1", "orvex: cannot open the lock file /run/orvex.lock: Is a directory\n", [])}, False),
            # Root's own file, which a user cannot open: the user's shell goes on without it.
            ("lock-roots", "grun $n.root lock\nrun_as=as-user grun $n.user shell\n",
             {"root": ("exit 0", "", HOLD), "user": ("exit 0", None, None)}, False),
            # Where /run cannot hold the lock, root goes on after one line; a user as ever.
            ("run-read-only", "mount -t tmpfs -o ro none /run\ngrun $n.root update -y\n"
                              "run_as=as-user grun $n.user shell\n",
             {"root": ("exit 0", r"orvex: cannot use the lock file /run/orvex.lock \(Read-only file system\): "
                                 r"runs of orvex are not kept apart\n", update),
              "user": ("exit 0", None, None)}, True),
            # A full /run: update says once that it cannot record, and goes on.
            ("run-full", "mount -t tmpfs -o size=8k none /run\nhead -c 1M /dev/zero >/run/fill 2>/dev/null || :\n"
                         "grun $n.root update -y\nls -d /run/orvex.* >\"$d/run-left\"\n",
             {"root": ("exit 0", "orvex: cannot record what is open of /system in /run/orvex.state: "
                                 "No space left on device\n", update)}, True),
            ("run-missing", "rm -rf /run\ngrun $n.root update -y\n",
             {"root": ("exit 0", r"orvex: cannot use the lock file /run/orvex.lock \(No such file or directory\): "
                                 r"runs of orvex are not kept apart\n", update)}, True),
            # The holder is named by the kernel, not by what the file says.
            ("holder", "printf '999\\n' >/run/orvex.lock; chmod 600 /run/orvex.lock\n"
                       "python3 -c 'import fcntl, os, sys, time; f = open(\"/run/orvex.lock\", \"r+\"); "
                       "fcntl.lockf(f, fcntl.LOCK_EX); open(sys.argv[1] + \".new\", \"w\").write(str(os.getpid())); "
                       "os.rename(sys.argv[1] + \".new\", sys.argv[1]); time.sleep(60)' \"$d/holder.pid\" & holder=$!\n"
                       'i=0; until [ -e "$d/holder.pid" ] || [ $i -gt 600 ]; do sleep 0.05; i=$((i + 1)); done\n'
                       "grun $n.root lock\nkill $holder\n",
             {"root": ("exit 1", r"orvex: another orvex run \(PID {holder}\) is changing the system partition; "
                                 r"nothing was done\n", [])}, False),
        ]
        for name, script, _, _ in scenarios:
            self.run_sandbox(RUN_HELPER + GROUP_RUN.replace('"$d" "$name" "$o"', '"$d" "$name" $run_as "$o"')
                             + INTERRUPTERS + SCENARIO_APT + f"n={name}\n"
                             + (script + "stat -c '%a %U %F' /run/orvex.lock >\"$d/lock-mode\" 2>/dev/null || :\n"
                                + "ls /run/orvex.state >\"$d/state-left\" 2>/dev/null || :\n"
                                + NO_INTERRUPTERS + AFTERWARDS).replace('"$d/', f'"$d/{name}-'))
        for name, _, runs, put_back in scenarios:
            with self.subTest(name):
                values = {}
                if os.path.exists(self.path(f"{name}-first.pid")):
                    values["first"] = self.text(f"{name}-first.pid").strip()
                    self.assertEqual(self.text(f"{name}-state-mode"), "600 root\n")
                    self.assertRegex(self.text(f"{name}-state"),
                                     rf"\Apid {values['first']}\nsince \d+\nread-write\n"
                                     r"bind /system/dev\nbind /system/sys\nbind /system/proc\n\Z")
                if os.path.exists(self.path(f"{name}-live.pid")):
                    values["live"] = self.text(f"{name}-live.pid").strip()
                    self.assertEqual(self.text(f"{name}-live.status"), "0\n", "the first run goes on")
                if os.path.exists(self.path(f"{name}-holder.pid")):
                    values["holder"] = self.text(f"{name}-holder.pid").strip()
                for run, (status, err, lines) in runs.items():
                    self.assertEqual(self.text(f"{name}.{run}.status"), status, run)
                    if err is not None:
                        self.assertRegex(self.text(f"{name}.{run}.err"), r"\A" + err.format(**values) + r"\Z")
                    if lines is not None:
                        self.assertEqual(status_lines(self.read(f"{name}.{run}.out")), lines, run)
                if put_back or name == "after-kill-failing" or name.startswith("state-"):
                    self.assertEqual(self.text(f"{name}-state-left"), "", "no state file is left")
                if put_back:
                    self.assert_machine_put_back(name)
                if name not in ("lock-directory", "holder") and not name.startswith("run-"):
                    self.assertEqual(self.text(f"{name}-lock-mode"), "600 root regular empty file\n")
                if name == "lock-link":
                    self.assertIn("No such file", self.text("lock-link-elsewhere"), "the link's target untouched")
                if name == "run-full":
                    self.assertEqual(self.text("run-full-run-left"), "/run/orvex.lock\n")
                if name == "state-link":
                    self.assertEqual(self.text("state-link-link-target"), "kept\n", "the link's target untouched")
                if name == "state-directory":
                    self.assertEqual(self.text("state-directory-run-left"), "/run/orvex.lock\n/run/orvex.state\n")
                if name == "core":
                    self.assertEqual(self.text("core-cores"), "", "no core dumped")
                if name == "asked-again":
                    # Cut short by the second interrupt, well before the grace period's end.
                    waited = float(self.text("asked-again.update.ended")) - float(self.text("asked-again-asked-at"))
                    self.assertLess(waited, 2.0)
                if name == "after-kill-update":
                    # While the new update ran apt: one set of binds, not two.
                    during = harness.mounts_of(self.text("after-kill-update-during").split("\n.\n")[0])
                    for point in ("/dev", "/sys", "/proc"):
                        self.assertEqual(len(during[point]), 1, point)


# A `dpkg` that lists the selections from $d/selections.txt and is plain dpkg otherwise.
FAKE_DPKG = harness.FAKE_DPKG


class PackageListFile(SystemPartitionCase):
    def test_a_list_that_is_no_regular_file_or_too_long_aborts_after_putting_back(self):
        os.makedirs(self.path("bin"))
        self.write("bin/dpkg", FAKE_DPKG.format(scratch=self.scratch), 0o755)
        # Selections that list 65 MiB of names; orvex reads no more than 64 MiB.
        with open(self.path("long.txt"), "wb") as f:
            name = b"vantre-" + b"p" * 1017 + b"\n"
            f.write(name.replace(b"\n", b"\tinstall\n") * (65 * 2**20 // len(name) + 1))
        self.write("short.txt", "tmux install\n")
        reason = "not a regular file"
        cases = [
            ("fifo", "mkfifo /var/cache/apt/package_list.txt", "short", reason),
            ("zero", "ln -s /dev/zero /var/cache/apt/package_list.txt", "short", reason),
            ("directory", "mkdir /var/cache/apt/package_list.txt", "short", reason),
            ("long", ":", "long", "larger than 64 MiB"),
        ]
        for name, setup, selections, why in cases:
            with self.subTest(name):
                self.run_sandbox(
                    RUN_HELPER + INTERRUPTERS + "rm -f /var/cache/apt/package_list.txt\n" + setup + "\n"
                    + f'cp "$d/{selections}.txt" "$d/selections.txt"\n'
                    + 'PATH=$d/bin:$PATH timeout -k 5 120 "$o" update -y >"$d/update.out" 2>"$d/update.err" </dev/null\n'
                    + 'echo $? >"$d/update.status"\n'
                    + 'PATH=$d/bin:$PATH timeout -k 5 120 "$o" lock >"$d/lock.out" 2>"$d/lock.err" </dev/null\n'
                    + 'echo $? >"$d/lock.status"\n'
                    + NO_INTERRUPTERS + AFTERWARDS)
                diagnostic = f"orvex: cannot read the package list /var/cache/apt/package_list.txt: {why}\n"
                for run in ("update", "lock"):
                    self.assertEqual(self.status(run), 101)
                    self.assertEqual(self.text(f"{run}.err"), diagnostic)
                self.assertEqual(status_lines(self.read("update.out")),
                                 START + BIND + [("INFO", "Locking apt ...")] + RO + UNBIND)
                mounts = harness.mounts_of(self.text("mountinfo-after"))
                self.assertIn("ro", mounts["/system"][-1][0])
                for point in ("/system/dev", "/system/sys", "/system/proc"):
                    self.assertNotIn(point, mounts)
                self.assertEqual(self.text("held"), "")

    def test_a_name_that_looks_like_an_option_is_a_name(self):
        os.makedirs(self.path("bin"))
        self.write("bin/dpkg", FAKE_DPKG.format(scratch=self.scratch), 0o755)
        self.write("selections.txt", "-s install\ntmux install\n")
        self.write("bin/apt-mark", f'#!/bin/sh\necho "$*" >>"{self.scratch}/apt-mark-args"\n'
                   'exec /usr/bin/apt-mark "$@"\n', 0o755)
        self.run_sandbox(RUN_HELPER + 'PATH=$d/bin:$PATH run lock lock\napt-mark showhold >"$d/held"\n')
        self.assertEqual(self.text("apt-mark-args"), "hold -- -s tmux\n")
        self.assertEqual(self.read("lock.out"), info("Locking apt ...") + fail("Command execution failed"))
        self.assertEqual(self.status("lock"), 0)
        self.assertLessEqual(set(self.text("held").split()), {"tmux"})


if __name__ == "__main__":
    harness.main()
