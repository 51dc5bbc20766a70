#!/usr/bin/env python3
"""orvex's package holds, update, chroot shell and reboot, run inside the throwaway machine of
scripts/sandbox with the real outside programs.

    system_test.py --orvex PATH --sandbox PATH [unittest arguments, e.g. a test name]

Each test runs a small shell script inside one sandbox. The script gets the orvex binary as $1
and a scratch directory shared with the host as $2; it leaves what it saw there (outputs,
statuses, mount tables, holds) and the assertions are made here. After every test what a run
could have changed on the host (see host_state) must be as it was.
"""

import argparse
import os
import pty
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

ORVEX = ""
SANDBOX = ""
INSTALLED_MODULE = ""
UNIT_TESTS = ""

SCRIPT_TIMEOUT = 600


def info(message):
    return b"\x1b[1m\x1b[42m   INFO   \x1b[0m  " + message.encode() + b"\x1b[0m\n"


def fail(message):
    return b"\x1b[1m\x1b[41m   FAIL   \x1b[0m  " + message.encode() + b"\x1b[0m\n"


STATUS_LINE = re.compile(rb"\x1b\[1m\x1b\[4[12]m   (INFO|FAIL)   \x1b\[0m  (.*?)\x1b\[0m")


def status_lines(output):
    """The status lines of `output`, as (kind, message) pairs in order."""
    return [(k.decode(), m.decode()) for k, m in STATUS_LINE.findall(output)]


UPDATE_LINES = [
    ("INFO", "Starting os update ..."),
    ("INFO", "Remounting /system in rw mode..."),
    ("INFO", "Binding /dev, /sys and /proc to /system ..."),
    ("INFO", "Locking apt ..."),
    ("INFO", "Finished apt locking"),
    ("INFO", "Remounting /system in ro mode..."),
    ("INFO", "Unmounting system bindings in /system ..."),
    ("INFO", "Finished os update ..."),
]


# ---- what the host must keep ---------------------------------------------------------------


# What a run in the sandbox could write to if it were not kept apart: the paths orvex and these
# scripts change (the package list, the lock, the partition and its marker, the recorders, the
# credentials). Everything else under /var/cache/apt and /var/lib/apt belongs to whoever else uses
# apt on the host at the time, so it is left alone.
TOUCHED_PATHS = [
    "/var/cache/apt/package_list.txt",
    "/run/orvex.lock",
    "/system",
    "/user",
    "/usr/local/sbin/reboot",
    "/usr/local/sbin/efibootmgr",
    "/root/.config/vantre-id",
]


def path_state(path):
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    return (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid, st.st_size, st.st_mtime_ns)


# The mounts a run could leave on the host if it were not kept apart: the root, the partition and
# its binds, the marker, the sandbox's own mount point (always in /tmp) and this repository, which
# the sandbox binds. Mounts elsewhere are other programs' business (a chroot build, a container).
HOST_MOUNT_PLACES = re.compile(
    r"^/$|^/system(/|$)|^/user(/|$)|^/tmp/vantre-sandbox\.|^"
    + re.escape(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))) + "(/|$)")


def host_state():
    """The host's mounts in the places a run could mount (without ids), package holds, the
    selection of every installed package and the state of the paths a run touches; only read."""
    mounts = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            if HOST_MOUNT_PLACES.match(fields[4]):
                mounts.append(" ".join(fields[3:6] + fields[fields.index("-") + 1 :]))
    holds = subprocess.run(
        ["apt-mark", "showhold"], capture_output=True, check=True, stdin=subprocess.DEVNULL
    ).stdout
    listed = subprocess.run(
        ["dpkg-query", "-W", "-f", "${binary:Package} ${db:Status-Want}\n"],
        capture_output=True, check=True, stdin=subprocess.DEVNULL,
    ).stdout.decode(errors="replace")
    selections = dict(line.split(" ", 1) for line in listed.splitlines() if " " in line)
    return {
        "mounts": sorted(mounts),
        "holds": sorted(holds.split()),
        "selections": selections,
        "paths": {path: path_state(path) for path in TOUCHED_PATHS},
    }


def host_changes(before, after):
    """What differs between two host states. A package that another apt user installed or removed
    meanwhile is no change of ours; one whose selection (hold, install, ...) moved is."""
    changes = []
    for key in ("mounts", "holds", "paths"):
        if before[key] != after[key]:
            changes.append(f"{key}: {before[key]!r} -> {after[key]!r}")
    for package in before["selections"].keys() & after["selections"].keys():
        if before["selections"][package] != after["selections"][package]:
            changes.append(f"selection of {package}: {before['selections'][package]} -> "
                           f"{after['selections'][package]}")
    return changes


# ---- running things in the sandbox ---------------------------------------------------------


def mounts_of(mountinfo):
    """Mount point -> list of (mount options, file system type) from mountinfo text."""
    table = {}
    for line in mountinfo.splitlines():
        fields = line.split()
        if "-" not in fields:
            continue
        dash = fields.index("-")
        table.setdefault(fields[4], []).append((fields[5].split(","), fields[dash + 1]))
    return table


class SandboxCase(unittest.TestCase):
    """A test with a scratch directory that the sandbox shares with the host."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="orvex-system-")
        os.chmod(self.scratch, 0o755)
        self.host_before = host_state()

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)
        self.assertEqual(host_changes(self.host_before, host_state()), [], "the host changed")

    def sandbox_command(self, script, user="present"):
        return [
            SANDBOX,
            f"--user={user}",
            f"--bind={self.scratch}",
            "--",
            "sh",
            "-c",
            script,
            "sandbox-test",
            ORVEX,
            self.scratch,
        ]

    def run_sandbox(self, script, user="present"):
        """Runs `script` in a fresh sandbox; a script that fails is a test error."""
        done = subprocess.run(
            self.sandbox_command(script, user),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=SCRIPT_TIMEOUT,
        )
        if done.returncode != 0:
            self.fail(
                f"sandbox script failed with {done.returncode}:\n"
                + done.stdout.decode(errors="replace")
                + done.stderr.decode(errors="replace")
            )
        return done

    def path(self, name):
        return os.path.join(self.scratch, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def text(self, name):
        return self.read(name).decode()

    def status(self, name):
        return int(self.text(name + ".status"))

    def write(self, name, data, mode=0o644):
        with open(self.path(name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        os.chmod(self.path(name), mode)
        return self.path(name)


# Runs orvex with the given arguments and keeps NAME.out, NAME.err and NAME.status in $2.
# Used as: run NAME ARG... (environment and redirections of stdin apply as usual).
RUN_HELPER = r"""
o=$1 d=$2
run() {
    name=$1; shift
    "$o" "$@" >"$d/$name.out" 2>"$d/$name.err" </dev/null
    echo $? >"$d/$name.status"
}
"""

# A `dpkg` that lists the selections from $d/selections.txt and is plain dpkg otherwise.
FAKE_DPKG = """#!/bin/sh
case "$1" in
--get-selections) exec cat "{scratch}/selections.txt" ;;
esac
exec /usr/bin/dpkg "$@"
"""


def userspace_packages(selections):
    """What the listing keeps of `dpkg --get-selections` output: first words of lines without
    "deinstall", without the native architecture suffix that apt-mark leaves off."""
    names = []
    for line in selections.splitlines():
        if "deinstall" in line or not line.split():
            continue
        names.append(line.split()[0])
    return names


def without_arch(names):
    return {n.split(":")[0] for n in names}


class PackageHolds(SandboxCase):
    def install_fake_dpkg(self):
        """$d/bin/dpkg lists $d/selections.txt; put $d/bin first on PATH to use it."""
        os.makedirs(self.path("bin"), exist_ok=True)
        self.write("bin/dpkg", FAKE_DPKG.format(scratch=self.scratch), 0o755)

    def test_lock_holds_and_unlock_releases_every_package(self):
        # One installed package is set to "deinstall"; it must stay out of both lists.
        self.run_sandbox(
            RUN_HELPER
            + r"""
            set -e
            dropped=$(dpkg-query -W -f '${Package}\n' file)
            echo "$dropped deinstall" | dpkg --set-selections
            dpkg --get-selections >"$d/selections"
            echo stale >/var/cache/apt/package_list.txt
            run lock lock
            apt-mark showhold >"$d/held-after-lock"
            cp /var/cache/apt/package_list.txt "$d/list-after-lock"
            echo stale >/var/cache/apt/package_list.txt
            # Installed and held after the lock: unlock lists afresh and releases it too.
            mkdir -p "$d/pkg/DEBIAN"
            printf 'Package: vantre-late\nVersion: 1.0\nArchitecture: all\nMaintainer: VantreOS <dev@vantre.example>\nDescription: installed between lock and unlock\n' >"$d/pkg/DEBIAN/control"
            dpkg-deb -b "$d/pkg" "$d/late.deb" >/dev/null
            dpkg -i "$d/late.deb" >/dev/null
            apt-mark hold vantre-late >/dev/null
            dpkg --get-selections >"$d/selections-before-unlock"
            run unlock unlock
            apt-mark showhold >"$d/held-after-unlock"
            cp /var/cache/apt/package_list.txt "$d/list-after-unlock"
            """
        )
        selections = self.text("selections")
        self.assertRegex(selections, r"(?m)^file\s+deinstall$")
        expected = userspace_packages(selections)
        self.assertGreater(len(expected), 100)
        self.assertNotIn("file", expected)

        self.assertEqual(self.status("lock"), 0)
        self.assertEqual(self.read("lock.out"), info("Locking apt ...") + info("Finished apt locking"))
        self.assertEqual(self.read("lock.err"), b"")
        self.assertEqual(self.text("list-after-lock"), "".join(n + "\n" for n in expected))
        self.assertEqual(without_arch(self.text("held-after-lock").split()), without_arch(expected))

        self.assertEqual(self.status("unlock"), 0)
        self.assertEqual(
            self.read("unlock.out"),
            info("Unlocking apt (DANGEROUS!) ...") + info("Finished apt unlocking"),
        )
        self.assertEqual(self.read("unlock.err"), b"")
        later = userspace_packages(self.text("selections-before-unlock"))
        self.assertIn("vantre-late", later)
        self.assertEqual(self.text("list-after-unlock"), "".join(n + "\n" for n in later))
        self.assertEqual(self.text("held-after-unlock"), "")

    def test_listed_words_and_apt_mark_results(self):
        pwned = self.path("pwned")
        finished = info("Finished apt locking"), info("Finished apt unlocking")
        failed = fail("Command execution failed"), fail("Command execution failed")
        cases = [
            # (what, selections bytes, held after lock, last lines of lock and unlock)
            (
                "names split at Unicode white space, CR LF, deinstall dropped",
                "tmux\u00a0git install\n"
                "cmake\u3000ninja-build\u0085bash\tinstall\n"
                "file\r\n"
                "xdeinstallx\tinstall\n"
                "tmux\t\t\tdeinstall\n",
                {"tmux", "git", "cmake", "ninja-build", "bash", "file"},
                finished,
            ),
            # apt-mark holds what it knows and still fails: the status decides.
            ("a name apt-mark rejects", "tmux install\nno-such-package-vantre install\n", {"tmux"}, failed),
            (
                "shell syntax in a name is only a name",
                f"tmux;touch${{IFS}}{pwned} install\n$(touch${{IFS}}{pwned}) install\n",
                set(),
                failed,
            ),
        ]
        self.install_fake_dpkg()
        for what, selections, held, (locked, unlocked) in cases:
            with self.subTest(what):
                self.write("selections.txt", selections)
                self.run_sandbox(
                    RUN_HELPER
                    + r"""
                    PATH=$d/bin:$PATH run lock lock
                    apt-mark showhold >"$d/held"
                    PATH=$d/bin:$PATH run unlock unlock
                    apt-mark showhold >"$d/held-after-unlock"
                    """
                )
                self.assertEqual(self.status("lock"), 0)
                self.assertEqual(self.read("lock.out"), info("Locking apt ...") + locked)
                self.assertEqual(self.read("lock.err"), b"", "apt-mark's output is never shown")
                self.assertEqual(set(self.text("held").split()), held)
                self.assertEqual(self.status("unlock"), 0)
                self.assertEqual(self.read("unlock.out"), info("Unlocking apt (DANGEROUS!) ...") + unlocked)
                self.assertEqual(self.text("held-after-unlock"), "")
                self.assertFalse(os.path.exists(pwned))

    def test_empty_list_runs_apt_mark_without_names(self):
        self.install_fake_dpkg()
        self.write("selections.txt", "")
        self.write(
            "bin/apt-mark",
            f'#!/bin/sh\necho "$#:$*" >"{self.scratch}/apt-mark-args"\nexec /usr/bin/apt-mark "$@"\n',
            0o755,
        )
        self.run_sandbox(
            RUN_HELPER
            + r"""
            PATH=$d/bin:$PATH run lock lock
            /usr/bin/apt-mark hold -- >/dev/null 2>&1
            echo $? >"$d/bare-hold.status"
            """
        )
        self.assertEqual(self.text("apt-mark-args"), "2:hold --\n")
        finished = info("Finished apt locking") if self.status("bare-hold") == 0 else fail("Command execution failed")
        self.assertEqual(self.read("lock.out"), info("Locking apt ...") + finished)
        self.assertEqual(self.status("lock"), 0)

    def test_internal_aborts(self):
        self.install_fake_dpkg()
        cases = [
            # (what, set-up in the sandbox, selections bytes, diagnostic); $within is run in
            # the subshell of orvex alone
            (
                "the list path is a directory",
                "rm -f /var/cache/apt/package_list.txt; mkdir /var/cache/apt/package_list.txt",
                b"tmux install\n",
                b"cannot read the package list",
            ),
            # Three million names do not fit in 100 MB; the child programs (cat, grep, awk)
            # stream them and do.
            (
                "the list does not fit in memory",
                "within='ulimit -v 100000'",
                "".join(f"vantre-package-{i:07}\tinstall\n" for i in range(3_000_000)).encode(),
                b"cannot read the package list /var/cache/apt/package_list.txt: out of memory",
            ),
            # In the C locale grep passes bytes that are no UTF-8 on unchanged.
            (
                "the list is not UTF-8",
                "export LC_ALL=C",
                b"tmux install\nbad\xff\xfename install\n",
                b"not valid UTF-8",
            ),
        ]
        for what, setup, selections, diagnostic in cases:
            with self.subTest(what):
                self.write("selections.txt", selections)
                self.run_sandbox(
                    RUN_HELPER
                    + setup
                    + "\n"
                    + r"""
                    (eval "${within:-:}"; PATH=$d/bin:$PATH run lock lock)
                    apt-mark showhold >"$d/held"
                    """
                )
                self.assertEqual(self.status("lock"), 101)
                self.assertEqual(self.read("lock.out"), info("Locking apt ..."))
                self.assertIn(diagnostic, self.read("lock.err"))
                self.assertEqual(self.text("held"), "")


# ---- update and shell ----------------------------------------------------------------------

# Puts into /system: an `apt` first on PATH that appends its arguments and the mount table it
# sees to /var/log/vantre-apt-trace before it runs the real apt, and a marker file at its root.
SYSTEM_SETUP = r"""
mount -o remount,rw /system
mkdir -p /system/usr/local/sbin
cat >/system/usr/local/sbin/apt <<'EOF'
#!/bin/sh
{ echo "apt $*"; cat /proc/self/mountinfo; echo "."; } >>/var/log/vantre-apt-trace
exec /usr/bin/apt "$@"
EOF
chmod 755 /system/usr/local/sbin/apt
echo system-partition-root >/system/vantre-inside
"""

# A local package repository inside /system offering version 2.0 of the installed package
# vantre-probe 1.0, so that apt update works without a network and apt upgrade has work to do.
LOCAL_REPOSITORY = r"""
mkdir -p "$d/pkg/1/DEBIAN" "$d/pkg/2/DEBIAN" /system/srv/vantre-repo
for v in 1 2; do
    printf 'Package: vantre-probe\nVersion: %s.0\nArchitecture: all\nMaintainer: VantreOS <dev@vantre.example>\nDescription: probe package of the update tests\n' $v >"$d/pkg/$v/DEBIAN/control"
    dpkg-deb -b "$d/pkg/$v" "$d/probe_$v.deb" >/dev/null
done
cp "$d/probe_1.deb" /system/tmp/
/usr/sbin/chroot /system dpkg -i /tmp/probe_1.deb >/dev/null
cp "$d/probe_2.deb" /system/srv/vantre-repo/probe_2.0.deb
cd /system/srv/vantre-repo
dpkg-deb -f probe_2.0.deb >Packages
printf 'Filename: ./probe_2.0.deb\nSize: %s\nSHA256: %s\n\n' \
    "$(stat -c %s probe_2.0.deb)" "$(sha256sum probe_2.0.deb | cut -d' ' -f1)" >>Packages
cd /
rm -f /system/etc/apt/sources.list.d/*
echo 'deb [trusted=yes] file:/srv/vantre-repo ./' >/system/etc/apt/sources.list
"""

SYSTEM_READONLY = "mount -o remount,ro /system\n"

# What the sandbox looks like once orvex has ended.
AFTERWARDS = r"""
cat /proc/self/mountinfo >"$d/mountinfo-after"
apt-mark showhold >"$d/held"
dpkg --get-selections >"$d/selections"
cp /system/var/log/vantre-apt-trace "$d/apt-trace" 2>/dev/null || : >"$d/apt-trace"
/usr/sbin/chroot /system dpkg-query -W -f '${Version}' vantre-probe >"$d/probe-version" 2>/dev/null || :
"""


def apt_trace(text):
    """(apt arguments, mount table) for each apt run inside the chroot."""
    runs = []
    for block in text.split("\n.\n"):
        if block.strip():
            head, _, table = block.partition("\n")
            runs.append((head, mounts_of(table)))
    return runs


class SystemPartitionCase(SandboxCase):
    """Checks of the system partition's state during and after an update."""

    def assert_bound_and_writable(self, mounts):
        """The mount table seen from inside the chroot during the apt step."""
        self.assertIn("rw", mounts["/"][-1][0], "the system partition is writable")
        for point, kind in (("/dev", "tmpfs"), ("/sys", "sysfs"), ("/proc", "proc")):
            self.assertIn(point, mounts, f"{point} is bound into /system")
            self.assertEqual(mounts[point][-1][1], kind)

    def assert_put_back(self):
        """After orvex: read-only, unbound, userspace held."""
        mounts = mounts_of(self.text("mountinfo-after"))
        self.assertIn("ro", mounts["/system"][-1][0])
        for point in ("/system/dev", "/system/sys", "/system/proc"):
            self.assertNotIn(point, mounts)
        expected = userspace_packages(self.text("selections"))
        self.assertEqual(without_arch(self.text("held").split()), without_arch(expected))


class Update(SystemPartitionCase):
    def test_update_yes_runs_the_whole_cycle(self):
        self.run_sandbox(
            RUN_HELPER + SYSTEM_SETUP + LOCAL_REPOSITORY + SYSTEM_READONLY + "run update update -y\n" + AFTERWARDS
        )
        self.assertEqual(self.status("update"), 0)
        out = self.read("update.out")
        self.assertEqual(status_lines(out), UPDATE_LINES)
        # apt's own output comes between the binding and the locking lines.
        apt_part = out.split(info("Binding /dev, /sys and /proc to /system ..."))[1].split(info("Locking apt ..."))[0]
        self.assertIn(b"vantre-probe", apt_part)
        runs = apt_trace(self.text("apt-trace"))
        self.assertEqual([head for head, _ in runs], ["apt update", "apt -y upgrade"])
        for _, mounts in runs:
            self.assert_bound_and_writable(mounts)
        self.assertEqual(self.text("probe-version"), "2.0")
        self.assert_put_back()

    def test_failing_apt_update_still_puts_everything_back(self):
        # The default sources are unreachable: the sandbox's network has only loopback.
        self.run_sandbox(RUN_HELPER + SYSTEM_SETUP + SYSTEM_READONLY + "run update update --yes\n" + AFTERWARDS)
        # apt itself decides whether its upgrade follows the failed downloads; orvex goes on
        # either way.
        runs = apt_trace(self.text("apt-trace"))
        self.assertEqual(runs[0][0], "apt update")
        self.assert_bound_and_writable(runs[0][1])
        self.assertIn(b"Failed to fetch", self.read("update.err"), "apt reports its failure itself")
        self.assertEqual(self.status("update"), 0)
        self.assertEqual(status_lines(self.read("update.out")), UPDATE_LINES)
        self.assert_put_back()

    def test_update_as_ordinary_user_changes_nothing(self):
        self.run_sandbox(
            RUN_HELPER
            + SYSTEM_SETUP
            + SYSTEM_READONLY
            + r"""
            as-user "$o" update -y >"$d/update.out" 2>"$d/update.err" </dev/null
            echo $? >"$d/update.status"
            """
            + AFTERWARDS
        )
        self.assertEqual(self.status("update"), 1)
        self.assertEqual(self.read("update.out"), fail("You need to be root to use this command"))
        self.assertEqual(self.text("apt-trace"), "")
        self.assertEqual(self.text("held"), "")


class Terminal:
    """A program on a pseudo-terminal of its own, driven like a user at the keyboard."""

    def __init__(self, argv):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)
        self.seen = b""

    def expect(self, pattern, timeout=120):
        """Reads until `pattern` (bytes) has been shown; returns everything shown so far."""
        deadline = time.monotonic() + timeout
        while pattern not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(left):
                raise AssertionError(f"never shown: {pattern!r}; shown:\n{self.seen.decode(errors='replace')}")
        return self.seen

    def type(self, text):
        os.write(self.fd, text.encode())

    def wait(self, timeout=120):
        """Reads to the end and returns the exit status."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self._read(deadline - time.monotonic()):
            pass
        for _ in range(int(timeout * 10)):
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.1)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise AssertionError("the program did not end")

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: every process of the terminal has gone
            return False
        self.seen += data
        return bool(data)


def terminal_output(raw):
    return raw.replace(b"\r\n", b"\n")


class OnTerminal(SystemPartitionCase):
    def run_on_terminal(self, script):
        """Starts `script` in a sandbox on a pseudo-terminal."""
        return Terminal(self.sandbox_command(script))

    def test_update_without_yes_lets_apt_ask(self):
        term = self.run_on_terminal(
            "o=$1 d=$2\n"
            + SYSTEM_SETUP
            + LOCAL_REPOSITORY
            + SYSTEM_READONLY
            + '"$o" update\necho "status $?" >"$d/update.status"\n'
            + AFTERWARDS
        )
        term.expect(b"Do you want to continue? [Y/n]")
        term.type("n\r")
        self.assertEqual(term.wait(), 0)
        out = terminal_output(term.seen)
        self.assertEqual(self.text("update.status"), "status 0\n")
        self.assertEqual(status_lines(out), UPDATE_LINES)
        question_at = out.index(b"Do you want to continue?")
        self.assertLess(out.index(info("Binding /dev, /sys and /proc to /system ...")), question_at)
        self.assertLess(question_at, out.index(info("Locking apt ...")))
        runs = apt_trace(self.text("apt-trace"))
        self.assertEqual([head for head, _ in runs], ["apt update", "apt upgrade"])
        self.assertEqual(self.text("probe-version"), "1.0", "the upgrade was declined")
        self.assert_put_back()

    def assert_unbound_and_read_only(self):
        mounts = mounts_of(self.text("mountinfo-after"))
        self.assertIn("ro", mounts["/system"][-1][0])
        for point in ("/system/dev", "/system/sys", "/system/proc"):
            self.assertNotIn(point, mounts)

    def test_shell_runs_an_interactive_chroot(self):
        term = self.run_on_terminal(
            "o=$1 d=$2\n"
            + SYSTEM_SETUP
            + SYSTEM_READONLY
            + 'SHELL=/bin/sh "$o" shell\necho "status $?" >"$d/shell.status"\n'
            + AFTERWARDS
        )
        term.expect(info("Entering chroot ...").replace(b"\n", b"\r\n"))
        term.type("cat /vantre-inside; ls /proc/self/fd >/dev/null && echo proc-bound-$((40 + 2))\r")
        term.expect(b"proc-bound-42")
        term.type("exit 7\r")
        self.assertEqual(term.wait(), 0)
        out = terminal_output(term.seen)
        self.assertIn(b"system-partition-root\n", out, "the shell's root is /system")
        self.assertEqual(self.text("shell.status"), "status 0\n")
        self.assertEqual(
            status_lines(out),
            [
                ("INFO", "Mounting file systems ..."),
                ("INFO", "Entering chroot ..."),
                ("INFO", "Unmounting file systems ..."),
                ("INFO", "Leaving chroot ..."),
            ],
        )
        self.assertLess(out.index(b"proc-bound-42"), out.index(info("Unmounting file systems ...")))
        self.assert_unbound_and_read_only()


class ShellAsUser(SandboxCase):
    def test_binds_fail_with_the_programs_messages(self):
        self.run_sandbox(
            r"""
            o=$1 d=$2
            as-user "$o" shell >"$d/shell.out" 2>"$d/shell.err" </dev/null
            echo $? >"$d/shell.status"
            cat /proc/self/mountinfo >"$d/mountinfo-after"
            """
        )
        self.assertEqual(self.status("shell"), 0)
        self.assertEqual(
            self.read("shell.out"),
            info("Mounting file systems ...")
            + info("Entering chroot ...")
            + info("Unmounting file systems ...")
            + info("Leaving chroot ..."),
        )
        err = self.text("shell.err")
        for point in ("/system/dev", "/system/sys", "/system/proc"):
            self.assertEqual(len(re.findall(rf"^u?mount: .*{point}", err, re.M)), 2, err)
        self.assertRegex(err, r"(?m)^/usr/sbin/chroot: .*/system.*")
        mounts = mounts_of(self.text("mountinfo-after"))
        for point in ("/system/dev", "/system/sys", "/system/proc"):
            self.assertNotIn(point, mounts)


# ---- reboot --------------------------------------------------------------------------------

RECORDER = """#!/usr/bin/python3
# Stands in for {name}: notes how it was run, writes what it was told to and ends with {status}.
import os, stat, sys
null = os.stat("/dev/null").st_rdev
stdin = os.fstat(0)
with open({log!r}, "a") as log:
    log.write(" ".join([os.path.basename(sys.argv[0])] + sys.argv[1:])
              + (" <null" if stat.S_ISCHR(stdin.st_mode) and stdin.st_rdev == null else " <other") + "\\n")
for fd, data in ((1, {stdout!r}), (2, {stderr!r})):
    while data:
        data = data[os.write(fd, data):]
if {status} < 0:
    os.kill(os.getpid(), -{status})
sys.exit({status})
"""

NOISE = bytes(range(256)) * 400  # 100 KiB with every byte value, NUL included

# As the standard error of a case: a pipe whose reading end is closed before orvex starts, with
# SIGPIPE at its default as a shell leaves it (python itself ignores it).
CLOSED_PIPE = "closed pipe"
ON_CLOSED_PIPE = (
    "python3 -c 'import os, signal, sys; r, w = os.pipe(); os.close(r); os.dup2(w, 2); "
    "signal.signal(signal.SIGPIPE, signal.SIG_DFL); os.execvp(sys.argv[1], sys.argv[1:])' "
)


class Reboot(SandboxCase):
    """Recorders for reboot and efibootmgr are the only programs on PATH: nothing else is found."""

    def run_case(self, args, programs, stderr_to="", as_user=False, user="present"):
        bindir = self.path("bin")
        shutil.rmtree(bindir, ignore_errors=True)
        os.mkdir(bindir)
        for name, (status, stdout, stderr) in programs.items():
            self.write(
                f"bin/{name}",
                RECORDER.format(name=name, status=status, stdout=stdout, stderr=stderr, log=self.path("log")),
                0o755,
            )
        self.write("log", "", 0o666)
        prefix = 'as-user env PATH="$d/bin" ' if as_user else 'env PATH="$d/bin" '
        if stderr_to == CLOSED_PIPE:
            prefix, stderr_to = ON_CLOSED_PIPE + prefix, "/dev/null"
        self.run_sandbox(
            f"""
            o=$1 d=$2
            {prefix} "$o" {" ".join(args)} >"$d/out" 2>"{stderr_to or '$d/err'}" </dev/zero
            echo $? >"$d/reboot.status"
            """,
            user=user,
        )
        err = b"" if stderr_to else self.read("err")
        return self.status("reboot"), self.read("out"), err, self.text("log").splitlines()

    def test_reactions(self):
        ok = (0, b"reboot output\n", b"reboot warning\n")
        cases = [
            # (what, args, programs, stderr to, as user, marker,
            #  expected status, stdout, stderr, runs)
            ("reboot", ["reboot"], {"reboot": ok}, "", False, "present",
             0, info("Rebooting system"), b"", ["reboot <null"]),
            ("reboot without the VantreOS marker", ["reboot"], {"reboot": ok}, "", False, "absent",
             0, info("Rebooting system"), b"", ["reboot <null"]),
            ("failing reboot", ["reboot"], {"reboot": (1, NOISE, NOISE + b"end")}, "", False, "present",
             0, info("Rebooting system"), NOISE + b"end", ["reboot <null"]),
            ("reboot killed by a signal", ["reboot"], {"reboot": (-9, b"", b"dying\n")}, "", False, "present",
             0, info("Rebooting system"), b"dying\n", ["reboot <null"]),
            ("missing reboot", ["reboot"], {}, "", False, "present",
             1, info("Rebooting system") + fail("Failed to run command"), b"", []),
            ("error output that cannot be passed on", ["reboot"], {"reboot": (1, b"", b"no\n")}, "/dev/full",
             False, "present", 1, info("Rebooting system") + fail("Failed to reboot"), None, ["reboot <null"]),
            ("error output into a pipe nobody reads", ["reboot"], {"reboot": (1, b"", b"no\n")}, CLOSED_PIPE,
             False, "present", 1, info("Rebooting system") + fail("Failed to reboot"), None, ["reboot <null"]),
            ("not root", ["reboot"], {"reboot": ok}, "", True, "present",
             1, fail("You need to be root to use this command"), b"", []),
            ("firmware reboot", ["reboot", "-fw"], {"efibootmgr": ok, "reboot": ok}, "", False, "present",
             0, info("Rebooting system into firmware settings"), b"",
             ["efibootmgr --bootnext 0 <null", "reboot <null"]),
            ("firmware reboot, long option among other words", ["reboot", "now", "--firmware"],
             {"efibootmgr": ok, "reboot": ok}, "", False, "absent",
             0, info("Rebooting system into firmware settings"), b"",
             ["efibootmgr --bootnext 0 <null", "reboot <null"]),
            ("failing efibootmgr", ["reboot", "-fw"],
             {"efibootmgr": (3, b"boot entries\n", b"EFI variables are not supported\n\x00\xff"), "reboot": ok},
             "", False, "present",
             0, info("Rebooting system into firmware settings"), b"EFI variables are not supported\n\x00\xff",
             ["efibootmgr --bootnext 0 <null", "reboot <null"]),
            ("failing efibootmgr and reboot", ["reboot", "-fw"],
             {"efibootmgr": (3, b"", b"one\n"), "reboot": (2, b"", b"two\n")}, "", False, "present",
             0, info("Rebooting system into firmware settings"), b"one\ntwo\n",
             ["efibootmgr --bootnext 0 <null", "reboot <null"]),
            ("missing efibootmgr", ["reboot", "-fw"], {"reboot": ok}, "", False, "present",
             1, fail("Failed to run command"), b"", []),
            ("efibootmgr error output that cannot be passed on", ["reboot", "-fw"],
             {"efibootmgr": (1, b"", b"no\n"), "reboot": ok}, "/dev/full", False, "present",
             1, fail("Failed to set bootnext"), None, ["efibootmgr --bootnext 0 <null"]),
            ("firmware reboot not root", ["reboot", "-fw"], {"efibootmgr": ok, "reboot": ok}, "", True,
             "present", 1, fail("You need to be root to use this command"), b"", []),
        ]
        for (what, args, programs, stderr_to, as_user, marker, status, stdout, stderr, runs) in cases:
            with self.subTest(what):
                got = self.run_case(args, programs, stderr_to, as_user, marker)
                self.assertEqual(got[0], status)
                self.assertEqual(got[1], stdout)
                if stderr is not None:
                    self.assertEqual(got[2], stderr)
                self.assertEqual(got[3], runs)


# ---- signals, help requests, standard output, a missing /proc ------------------------------

# Appends "NAME SigIgn-mask SigBlk-mask" to the file $2 for the shell it runs in. The shell reads
# its own /proc/self/status with a builtin, so the line shows the signal state that the program
# was started with.
REPORT_SIGNALS = r"""
report_signals() {
    while read -r key value; do
        case $key in SigIgn:) ign=$value ;; SigBlk:) blk=$value ;; esac
    done </proc/self/status
    echo "$1 $ign $blk" >>"$2"
}
"""

# A stand-in for `apt` inside /system: notes its arguments, signal state and the mount table it
# sees, and succeeds without the network. With $APT_UPGRADE set, that text runs at the upgrade.
STAND_IN_APT = (
    "#!/bin/sh\n"
    + REPORT_SIGNALS
    + r"""
report_signals "apt $*" /var/log/vantre-apt-signals
{ echo "apt $*"; cat /proc/self/mountinfo; echo "."; } >>/var/log/vantre-apt-trace
case "$*" in
*upgrade*)
    eval "${APT_UPGRADE:-:}"
    echo "upgrade went on" >>/var/log/vantre-apt-went-on
    ;;
esac
echo "apt stand-in: $*"
"""
)

# Recorders for reboot and efibootmgr, and a wrapper around the real apt-mark, all first on
# PATH; each notes its signal state in $d/signals, the recorders also that they ran ($d/ran).
RECORDER_SCRIPT = (
    "#!/bin/sh\n"
    + REPORT_SIGNALS
    + r"""
d={scratch}
name=$(basename "$0")
report_signals "$name $*" "$d/signals"
case $name in
apt-mark) exec /usr/bin/apt-mark "$@" ;;
*) echo "$name $*" >>"$d/ran" ;;
esac
"""
)

# Puts the stand-ins in place inside the sandbox; the host side has written them to $d/stand-in.
STAND_INS = r"""
mount -o remount,rw /system
mkdir -p /system/usr/local/sbin
cp "$d/stand-in/apt" /system/usr/local/sbin/apt
mount -o remount,ro /system
for program in reboot efibootmgr apt-mark; do
    cp "$d/stand-in/recorder" /usr/local/sbin/$program
done
: >"$d/ran"
: >"$d/signals"
"""

# What the stand-in apt left inside /system, copied out after the other AFTERWARDS steps.
APT_SIGNALS_AFTERWARDS = r"""
cat /system/var/log/vantre-apt-signals >>"$d/signals" 2>/dev/null || :
cp /system/var/log/vantre-apt-went-on "$d/apt-went-on" 2>/dev/null || :
"""

# Starts the program given as its arguments with SIGINT, SIGQUIT, SIGPIPE and SIGCHLD ignored
# and SIGUSR1 blocked, as a parent might hand them on.
WITH_SIGNALS_IGNORED = (
    "python3 -c 'import os, signal, sys; "
    "[signal.signal(s, signal.SIG_IGN) for s in "
    "(signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE, signal.SIGCHLD)]; "
    "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1}); "
    "os.execvp(sys.argv[1], sys.argv[1:])' "
)

# Starts the program given as its arguments with SIGPIPE at its default, as a shell leaves it
# (the sandbox is entered through python, which ignores it).
WITH_SIGPIPE_DEFAULT = (
    "python3 -c 'import os, signal, sys; signal.signal(signal.SIGPIPE, signal.SIG_DFL); "
    "os.execvp(sys.argv[1], sys.argv[1:])' "
)

# Starts the program given as its arguments with standard output a pipe nobody reads.
ON_READERLESS_PIPE = (
    "python3 -c 'import os, signal, sys; r, w = os.pipe(); os.close(r); os.dup2(w, 1); "
    "signal.signal(signal.SIGPIPE, signal.SIG_DFL); os.execvp(sys.argv[1], sys.argv[1:])' "
)

SIGNALS_RESET = [signal.SIGINT, signal.SIGQUIT, signal.SIGPIPE, signal.SIGCHLD]


class StandInCase(SystemPartitionCase):
    """With the stand-in apt inside /system and the recorders first on PATH."""

    def setUp(self):
        super().setUp()
        os.mkdir(self.path("stand-in"))
        self.write("stand-in/apt", STAND_IN_APT, 0o755)
        self.write("stand-in/recorder", RECORDER_SCRIPT.replace("{scratch}", self.scratch), 0o755)

    def run_with_stand_ins(self, script):
        # The recorders are gone before AFTERWARDS looks at the holds.
        return self.run_sandbox(
            RUN_HELPER + STAND_INS + script + "rm -f /usr/local/sbin/apt-mark\n" + AFTERWARDS + APT_SIGNALS_AFTERWARDS
        )


class HoldProgram(StandInCase):
    def test_a_hold_program_that_does_not_work_is_a_failed_hold(self):
        cases = [
            ("missing", "rm /usr/local/sbin/apt-mark /usr/bin/apt-mark"),
            ("not executable", "chmod a-x /usr/local/sbin/apt-mark /usr/bin/apt-mark"),
            ("killed by a signal", "printf '#!/bin/sh\\nkill -KILL $$\\n' >/usr/local/sbin/apt-mark"),
        ]
        # A hold that did not get there leaves the machine not put back: no "Finished", status 1.
        failed_update = [line if line[1] != "Finished apt locking" else ("FAIL", "Command execution failed")
                         for line in UPDATE_LINES if line[1] != "Finished os update ..."]
        for what, breaking in cases:
            with self.subTest(what):
                self.run_with_stand_ins(
                    "cp /usr/bin/apt-mark /usr/local/lib/apt-mark.real\n"
                    + breaking
                    + "\nrun lock lock\nrun unlock unlock\nrun update update -y\n"
                    + "cp /usr/local/lib/apt-mark.real /usr/bin/apt-mark && chmod 755 /usr/bin/apt-mark\n"
                )
                for name, first in (("lock", "Locking apt ..."), ("unlock", "Unlocking apt (DANGEROUS!) ...")):
                    self.assertEqual(self.status(name), 0)
                    self.assertEqual(self.read(name + ".out"), info(first) + fail("Command execution failed"))
                    self.assertEqual(self.read(name + ".err"), b"")
                self.assertEqual(self.status("update"), 1)
                self.assertEqual(status_lines(self.read("update.out")), failed_update)
                self.assertEqual(self.read("update.err"), b"")
                mounts = mounts_of(self.text("mountinfo-after"))
                self.assertIn("ro", mounts["/system"][-1][0])
                for point in ("/system/dev", "/system/sys", "/system/proc"):
                    self.assertNotIn(point, mounts)


class Signals(StandInCase):
    def assert_signal_state(self, reports):
        """Every program orvex started kept ignored what the caller of orvex ignored (all but
        SIGCHLD, which is always back at its default), and had none blocked."""
        for line in reports:
            name, ignored, blocked = line.rsplit(" ", 2)
            for sig in SIGNALS_RESET:
                self.assertEqual(bool(int(ignored, 16) & (1 << (sig - 1))), sig != signal.SIGCHLD,
                                 f"{name}: {sig.name}")
            self.assertEqual(int(blocked, 16), 0, f"{name}: signals blocked")

    def test_started_with_sigchld_ignored(self):
        self.run_with_stand_ins(
            f"""
            for words in reboot "reboot -fw" lock "update -y"; do
                name=$(echo $words | tr ' ' _)
                {WITH_SIGNALS_IGNORED} "$o" $words >"$d/$name.out" 2>"$d/$name.err" </dev/null
                echo $? >"$d/$name.status"
            done
            """
        )
        cases = [
            ("reboot", info("Rebooting system")),
            ("reboot_-fw", info("Rebooting system into firmware settings")),
            ("lock", info("Locking apt ...") + info("Finished apt locking")),
        ]
        for name, out in cases:
            with self.subTest(name):
                self.assertEqual(self.status(name), 0)
                self.assertEqual(self.read(name + ".out"), out)
                self.assertEqual(self.read(name + ".err"), b"")
        self.assertEqual(self.text("ran").splitlines(), ["reboot ", "efibootmgr --bootnext 0", "reboot "])
        self.assertEqual(self.status("update_-y"), 0)
        self.assertEqual(status_lines(self.read("update_-y.out")), UPDATE_LINES)
        self.assertEqual([head for head, _ in apt_trace(self.text("apt-trace"))], ["apt update", "apt -y upgrade"])
        self.assert_put_back()
        reports = self.text("signals").splitlines()
        self.assertEqual(
            sorted(line.split(" ")[0] for line in reports),
            sorted(["reboot", "efibootmgr", "reboot", "apt-mark", "apt-mark", "apt", "apt"]),
        )
        self.assert_signal_state(reports)

    def test_an_upgrade_interrupted_from_the_terminal_still_puts_everything_back(self):
        # The stand-in apt sends SIGINT to its whole process group, as Ctrl-C does; setsid
        # gives orvex a group of its own, so that the sandbox's shell stays out of it.
        self.run_with_stand_ins(
            r"""
            APT_UPGRADE='kill -INT 0' setsid -w "$o" update -y >"$d/update.out" 2>"$d/update.err" </dev/null
            echo $? >"$d/update.status"
            """
        )
        self.assertFalse(os.path.exists(self.path("apt-went-on")), "the interrupt ended the upgrade")
        # Put back, then ended by the interrupt itself (setsid -w gives 128 + its number).
        self.assertEqual(self.status("update"), 128 + signal.SIGINT)
        self.assertEqual(status_lines(self.read("update.out")), UPDATE_LINES[:-1])
        self.assertEqual([head for head, _ in apt_trace(self.text("apt-trace"))], ["apt update", "apt -y upgrade"])
        self.assert_put_back()

    def test_a_signal_the_caller_ignores_stays_ignored(self):
        # The upgrade sends the signal to its whole group (orvex's, by setsid), as a hang-up or
        # a Ctrl-C for a foreground job would reach a background one started without job control.
        cases = [
            ("nohup", "nohup", "HUP"),
            ("int-ignored", "python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_IGN); "
                            "os.execvp(sys.argv[1], sys.argv[1:])'", "INT"),
        ]
        self.run_with_stand_ins("".join(
            f"APT_UPGRADE='kill -{sig} 0; sleep 0.3' setsid -w {start} \"$o\" update -y "
            f'>"$d/{name}.out" 2>"$d/{name}.err" </dev/null\necho $? >"$d/{name}.status"\n'
            for name, start, sig in cases))
        for name, _, sig in cases:
            with self.subTest(name):
                self.assertEqual(self.status(name), 0)
                self.assertEqual(status_lines(self.read(f"{name}.out")), UPDATE_LINES)
        self.assertEqual(self.text("apt-went-on"), "upgrade went on\n" * len(cases), "no upgrade was cut short")
        self.assert_put_back()

    def test_a_reader_that_goes_away_does_not_stop_an_update(self):
        # The reader takes the first three lines and goes; the upgrade waits until it has gone
        # (it leaves a mark in the writable /system), so every later line meets a pipe without
        # a reader.
        self.run_with_stand_ins(
            r"""
            export APT_UPGRADE='i=0; while [ ! -e /reader-gone ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done'
            export o d
            """
            + WITH_SIGPIPE_DEFAULT
            + r"""sh -c '
                { "$o" update -y 2>"$d/update.err"; echo $? >"$d/update.status"; } |
                    { head -n 3 >"$d/head"; exec <&-; touch /system/reader-gone; }'
            """
        )
        self.assertEqual(status_lines(self.read("head")), UPDATE_LINES[:3])
        self.assertEqual(self.status("update"), 1)
        self.assertEqual(self.read("update.err").splitlines()[-1:], [b"orvex: write error: Broken pipe"])
        self.assert_put_back()


# The command table (--command-words: a line a command word and its options, then the line of
# help words): its words and "help", which has no row; the option words of each; the help words.
COMMAND_WORDS = []
COMMAND_OPTIONS = {}
HELP_WORDS = []


def read_command_table(path):
    global COMMAND_WORDS, COMMAND_OPTIONS, HELP_WORDS
    with open(path) as f:
        lines = [line.split() for line in f if line.strip()]
    COMMAND_OPTIONS = {line[0]: line[1:] for line in lines if not line[0].startswith("-")}
    COMMAND_WORDS = list(COMMAND_OPTIONS) + ["help"]
    HELP_WORDS = [word for line in lines if line[0].startswith("-") for word in line]
    if not COMMAND_OPTIONS or not HELP_WORDS:
        sys.exit(f"{path}: no command words or no help words")


def command_lines(*extra):
    """Every command word alone and with each of its options, then the command lines `extra`."""
    lines = []
    for word in COMMAND_WORDS:
        lines += [word] + [f"{word} {option}" for option in COMMAND_OPTIONS.get(word, [])]
    return lines + list(extra)


class HelpRequests(StandInCase):
    def test_a_request_for_help_after_any_command_word_never_acts(self):
        golden = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "golden", "help.txt")
        with open(golden, "rb") as f:
            help_text = f.read()
        cases = [[word, flag] for word in COMMAND_WORDS for flag in HELP_WORDS] + [
            ["remount", "-ro", "--help"],
            ["update", "-y", "-h"],
            ["reboot", "-fw", "--help"],
            ["reboot", "--help", "--firmware"],
            ["lock", "x", "-h", "y"],
            ["backup", "add", "notes.txt", "-h"],
            ["backup", "status", "--help"],
            ["shell", "--yes", "--help"],
        ]
        self.write("cases", "".join(" ".join(words) + "\n" for words in cases))
        self.run_with_stand_ins(
            r"""
            rm -f /var/cache/apt/package_list.txt
            cat /proc/self/mountinfo >"$d/mounts-before"
            i=0
            while read -r words; do
                i=$((i + 1))
                run case$i $words
                cat /proc/self/mountinfo >"$d/case$i.mounts"
            done <"$d/cases"
            ls /var/cache/apt >"$d/apt-cache"
            """
        )
        before = self.read("mounts-before")
        for i, words in enumerate(cases, 1):
            with self.subTest(" ".join(words)):
                self.assertEqual(self.status(f"case{i}"), 0)
                self.assertEqual(self.read(f"case{i}.out"), help_text)
                self.assertEqual(self.read(f"case{i}.err"), b"")
                self.assertEqual(self.read(f"case{i}.mounts"), before, "nothing mounted or unmounted")
        self.assertEqual(self.text("ran"), "", "nothing rebooted")
        self.assertEqual(self.text("signals"), "", "neither apt nor apt-mark ran")
        self.assertNotIn("package_list.txt", self.text("apt-cache").split())


class BrokenStandardOutput(StandInCase):
    def test_every_command_reports_output_it_could_not_write(self):
        commands = command_lines("backup status", "backup add notes.txt")
        targets = [
            # (what, how the script starts orvex, the system's text for the error)
            ("a full device", '"$o" $words >/dev/full', "No space left on device"),
            ("a closed descriptor", '"$o" $words >&-', "Bad file descriptor"),
            ("a pipe nobody reads", ON_READERLESS_PIPE + '"$o" $words', "Broken pipe"),
        ]
        self.write("cases", "".join(c + "\n" for c in commands))
        script = ""
        for t, (_, start, _) in enumerate(targets):
            script += f"""
            i=0
            while read -r words; do
                i=$((i + 1))
                timeout -k 5 120 {start} 2>"$d/t{t}-$i.err" </dev/null
                echo $? >"$d/t{t}-$i.status"
            done <"$d/cases"
            """
        self.run_with_stand_ins(script)
        for t, (what, _, reason) in enumerate(targets):
            for i, words in enumerate(commands, 1):
                with self.subTest(f"{words} to {what}"):
                    self.assertEqual(self.status(f"t{t}-{i}"), 1)
                    err = self.read(f"t{t}-{i}.err").splitlines()
                    self.assertEqual(err[-1:], [b"orvex: write error: " + reason.encode()])


class WithoutProc(SandboxCase):
    def test_the_network_module_is_found_at_its_installed_path(self):
        module = os.path.join(os.path.dirname(ORVEX), "orvex-network.so")
        installed_dir = os.path.dirname(INSTALLED_MODULE)
        # Inside the sandbox only: its /proc and the copy into the install location vanish
        # with it.
        self.run_sandbox(
            RUN_HELPER
            + f"""
            [ "$VANTRE_SANDBOX" = 1 ] || exit 99
            umount -l /proc
            run missing backup status
            mkdir -p '{installed_dir}'
            cp '{module}' '{INSTALLED_MODULE}'
            run installed backup status
            """
        )
        self.assertEqual(self.status("missing"), 101)
        self.assertEqual(self.read("missing.out"), b"")
        self.assertEqual(
            self.text("missing.err"),
            f"Failed loading the network commands: no loadable orvex-network.so at {INSTALLED_MODULE}; "
            "the program's own location is unknown (/proc/self/exe: No such file or directory)\n",
        )
        self.assertEqual(self.status("installed"), 0)
        self.assertIn(b"Please authenticate with your Vantre ID", self.read("installed.out"))
        self.assertEqual(self.read("installed.err"), b"")



# ---- the checks, the mounts and the sandbox itself -------------------------------------------

# Inside: one line per mount at /system or below: mount point, file system type, ro or rw.
SYSTEM_MOUNTS = r"""
system_mounts() {
    awk '$5 ~ /^\/system(\/|$)/ {
        for (i = 7; $i != "-"; i++) ;
        split($6, flags, ",")
        print $5, $(i + 1), flags[1]
    }' /proc/self/mountinfo
}
orvex=$1
"""

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "golden")


class MountsCase(SandboxCase):
    def in_sandbox(self, script, user="present", as_user=False):
        """Runs the bash `script` (with $orvex and system_mounts) in a fresh sandbox; gives its
        standard output and error (their last line feed left off) and its status."""
        command = [SANDBOX, f"--user={user}"] + (["--as-user"] if as_user else []) + [
            "--", "bash", "-c", SYSTEM_MOUNTS + script, "sandbox-test", ORVEX, self.scratch]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=SCRIPT_TIMEOUT)
        return done.stdout.removesuffix(b"\n"), done.stderr.removesuffix(b"\n"), done.returncode


class Checks(MountsCase):
    """The marker check (/user, links followed) and the root check, marker first; which commands
    make which checks; nothing is changed when a check fails."""

    MARKER_FAIL = fail("orvex can only be executed on a VantreOS system").rstrip(b"\n")
    ROOT_FAIL = fail("You need to be root to use this command").rstrip(b"\n")

    def test_as_root_the_kind_of_marker_decides(self):
        for kind, passes in [("present", True), ("file", True), ("symlink", True),
                             ("dangling", False), ("absent", False)]:
            with self.subTest(kind):
                out, _, _ = self.in_sandbox("""
                    for command in mount umount remount; do
                        $orvex $command 2>/dev/null; echo "status $?"
                    done
                    system_mounts""", user=kind)
                if passes:
                    expected = (info("Binding /dev, /sys and /proc to /system ...") + b"status 0\n"
                                + info("Unmounting system bindings in /system ...") + b"status 0\n"
                                + info("Remounting /system in rw mode...") + b"status 0\n"
                                + b"/system overlay rw")
                else:
                    expected = (self.MARKER_FAIL + b"\nstatus 1\n") * 3 + b"/system overlay ro"
                self.assertEqual(out, expected)

    def test_as_an_ordinary_user(self):
        # With the marker the root check fails; without it only the marker check runs.
        for kind, line in [("present", self.ROOT_FAIL), ("absent", self.MARKER_FAIL)]:
            with self.subTest(kind):
                out, err, _ = self.in_sandbox("""
                    for command in mount umount remount "remount -ro"; do
                        $orvex $command; echo "status $?"
                    done""", user=kind, as_user=True)
                self.assertEqual(out, b"\n".join([line, b"status 1"] * 4))
                self.assertEqual(err, b"")

    def test_root_and_user_steps_in_one_sandbox(self):
        out, _, _ = self.in_sandbox("""
            as-user $orvex mount; echo "status $?"
            $orvex mount >/dev/null; echo "status $?"; system_mounts | wc -l""")
        self.assertEqual(out, self.ROOT_FAIL + b"\nstatus 1\nstatus 0\n4")

    # Stands in for every program orvex starts (its shell commands all go through sh on PATH):
    # notes how it was run and does nothing else.
    LAUNCH_RECORDER = '#!/bin/sh\necho "${0##*/} $*" >>"{scratch}/ran"\n'

    SHELL_RUNS = (
        info("Mounting file systems ...") + info("Entering chroot ...")
        + info("Unmounting file systems ...") + info("Leaving chroot ..."),
        ["sh -c sh -c 'mount --bind /dev /system/dev'", "sh -c sh -c 'mount --bind /sys /system/sys'",
         "sh -c sh -c 'mount --bind /proc /system/proc'", "sh -c sh -c '/usr/sbin/chroot /system'",
         "sh -c sh -c 'umount /system/dev'", "sh -c sh -c 'umount /system/sys'",
         "sh -c sh -c 'umount /system/proc'"])
    REBOOT_RUNS = (info("Rebooting system"), ["reboot "])
    FIRMWARE_REBOOT_RUNS = (info("Rebooting system into firmware settings"),
                            ["efibootmgr --bootnext 0", "reboot "])

    def test_each_command_makes_its_own_checks_before_anything_runs(self):
        # words | without the marker, as root | without the marker, as a user | with the
        # marker, as a user. "marker" or "root": only that check's FAIL line, status 1 and
        # nothing started; otherwise what the command prints and starts.
        table = [
            ("shell", "marker", "marker", self.SHELL_RUNS),
            ("mount", "marker", "marker", "root"),
            ("umount", "marker", "marker", "root"),
            ("remount", "marker", "marker", "root"),
            ("remount -ro", "marker", "marker", "root"),
            ("update", "marker", "marker", "root"),
            ("update -y", "marker", "marker", "root"),
            ("lock", "marker", "marker", "root"),
            ("unlock", "marker", "marker", "root"),
            ("reboot", self.REBOOT_RUNS, "root", "root"),
            ("reboot -fw", self.FIRMWARE_REBOOT_RUNS, "root", "root"),
        ]
        # Every command of the table is a row, or one of those that make no check.
        self.assertEqual(sorted({row[0].split()[0] for row in table} | set(self.UNCHECKED)),
                         sorted(COMMAND_WORDS))
        fails = {"marker": self.MARKER_FAIL + b"\n", "root": self.ROOT_FAIL + b"\n"}
        os.mkdir(self.path("bin"))
        for program in ("sh", "reboot", "efibootmgr"):
            self.write(f"bin/{program}", self.LAUNCH_RECORDER.replace("{scratch}", self.scratch), 0o755)
        self.write("ran", "", 0o666)
        self.write("cases", "".join(words + "\n" for words, *_ in table))
        for column, (marker, as_user) in enumerate([("absent", ""), ("absent", "as-user"),
                                                    ("present", "as-user")], 1):
            self.run_sandbox(
                f"""
                o=$1 d=$2
                i=0
                while read -r words; do
                    i=$((i + 1))
                    : >"$d/ran"
                    {as_user} env PATH="$d/bin:$PATH" "$o" $words >"$d/$i.out" 2>"$d/$i.err" </dev/null
                    echo $? >"$d/$i.status"
                    cp "$d/ran" "$d/$i.ran"
                done <"$d/cases"
                """, user=marker)
            for i, row in enumerate(table, 1):
                expected = row[column]
                with self.subTest(f"{row[0]}, marker {marker}{', ' + as_user if as_user else ''}"):
                    if isinstance(expected, str):
                        status, out, ran = 1, fails[expected], []
                    else:
                        status, (out, ran) = 0, expected
                    self.assertEqual(self.read(f"{i}.out"), out)
                    self.assertEqual(self.read(f"{i}.err"), b"")
                    self.assertEqual(self.status(str(i)), status)
                    self.assertEqual(self.text(f"{i}.ran").splitlines(), ran)

    # The commands that make neither check (login and backup reach no partition).
    UNCHECKED = ("help", "about", "login", "backup")

    def test_help_and_about_need_neither_check(self):
        for kind in ("absent", "dangling"):
            with self.subTest(kind):
                out, _, _ = self.in_sandbox(f"""
                    $orvex help | cmp - {GOLDEN}/help.txt && echo help same
                    $orvex about | cmp - {GOLDEN}/about.txt && echo about same""",
                                            user=kind, as_user=True)
                self.assertEqual(out, b"help same\nabout same")


class Mounts(MountsCase):
    """remount, mount and umount change the mount table of the sandbox as the commands say."""

    BOUND = b"/system/dev tmpfs rw\n/system/sys sysfs rw\n/system/proc proc rw"

    def test_full_cycle(self):
        out, err, _ = self.in_sandbox("""
            system_mounts
            for step in "remount -rw" "mount" "remount -ro" "umount"; do
                echo "== $step"
                $orvex $step
                echo "status $?"
                system_mounts
            done""")
        self.assertEqual(out, b"/system overlay ro\n== remount -rw\n"
                         + info("Remounting /system in rw mode...") + b"status 0\n/system overlay rw\n"
                         + b"== mount\n" + info("Binding /dev, /sys and /proc to /system ...")
                         + b"status 0\n/system overlay rw\n" + self.BOUND + b"\n== remount -ro\n"
                         + info("Remounting /system in ro mode...") + b"status 0\n/system overlay ro\n"
                         + self.BOUND + b"\n== umount\n"
                         + info("Unmounting system bindings in /system ...")
                         + b"status 0\n/system overlay ro")
        self.assertEqual(err, b"")

    def test_umount_with_nothing_bound(self):
        # The three umount programs fail; orvex reports nothing itself.
        out, err, status = self.in_sandbox("$orvex umount")
        self.assertEqual(out + b"\n", info("Unmounting system bindings in /system ..."))
        self.assertEqual(status, 0)
        self.assertEqual(re.findall(rb"/system/[a-z]*", err),
                         [b"/system/dev", b"/system/sys", b"/system/proc"])

    def test_mount_twice_umount_once(self):
        out, _, _ = self.in_sandbox("""
            $orvex mount >/dev/null; $orvex mount >/dev/null; system_mounts
            echo "== umount"
            $orvex umount >/dev/null; echo "status $?"; system_mounts""")
        self.assertEqual(out, b"/system overlay ro\n" + self.BOUND + b"\n" + self.BOUND
                         + b"\n== umount\nstatus 0\n/system overlay ro\n" + self.BOUND)

    def test_without_system_dev_only_that_bind_fails(self):
        out, err, _ = self.in_sandbox("""
            mount -o remount,rw /system && rm -rf /system/dev && mount -o remount,ro /system || exit 99
            $orvex mount; echo "status $?"; system_mounts""")
        self.assertEqual(out, info("Binding /dev, /sys and /proc to /system ...")
                         + b"status 0\n/system overlay ro\n/system/sys sysfs rw\n/system/proc proc rw")
        self.assertEqual(set(re.findall(rb"/system/[a-z]*", err)), {b"/system/dev"})


class RemountOptions(MountsCase):
    def test_remount_takes_its_mode_from_the_words_after_it(self):
        # words after "remount" | resulting mode; /system starts in the other mode each time.
        cases = [("", "rw"), ("-ro", "ro"), ("--readonly", "ro"), ("-rw", "rw"),
                 ("--readwrite", "rw"), ("-rw -ro", "ro"), ("-ro -rw", "rw"),
                 ("--readonly --readwrite", "rw"), ("--ro", "rw"), ("-RO", "rw"), ("ro", "rw"),
                 ("-ro stray words", "ro"), ("-y -fw -ro", "ro"), ("-ro -y -rw -fw", "rw")]
        table = "\n".join(f"{words}|{mode}" for words, mode in cases)
        out, err, _ = self.in_sandbox("""
            while IFS="|" read -r words mode; do
                [ "$mode" = ro ] && start=rw || start=ro
                mount -o remount,$start /system || exit 99
                $orvex remount $words
                echo "[$words] status $? now $(system_mounts | awk '$1 == "/system" { print $3 }')"
            done <<"CASES"
""" + table + "\nCASES\n")
        expected = b"".join(info(f"Remounting /system in {mode} mode...")
                            + f"[{words}] status 0 now {mode}\n".encode() for words, mode in cases)
        self.assertEqual(out + b"\n", expected)
        self.assertEqual(err, b"")


class Sandbox(MountsCase):
    """The sandbox that the other tests stand on, and what stays on the host."""

    def test_its_own_network_processes_and_run_writes_that_vanish(self):
        with open("/etc/hosts", "rb") as f:
            hosts_before = f.read()
        out, _, _ = self.in_sandbox("""
            echo "links: $(ip -o link show | awk -F": " "{ print \\$2 }" | tr "\\n" " ")"
            echo "pid: $$"
            echo "run: $(ls -A /run | tr "\\n" " ")"
            echo "system: $(system_mounts)"
            echo "mount points: $(cd /system && ls -d dev sys proc | tr "\\n" " ")"
            touch /system/x 2>/dev/null && echo "system writable" || echo "system read-only"
            echo "10.9.9.9 sandbox-only" >> /etc/hosts && echo "hosts written"
            echo "home: $HOME\"""")
        self.assertEqual(out, b"links: lo \npid: 1\nrun: lock \nsystem: /system overlay ro\n"
                         b"mount points: dev proc sys \nsystem read-only\nhosts written\n"
                         b"home: /root")
        with open("/etc/hosts", "rb") as f:
            self.assertEqual(f.read(), hosts_before)

    def test_whatever_orvex_does_inside_stays_there(self):
        # A file of a name of its own in each of apt's directories, in both roots: none may
        # appear on the host, whatever else writes there meanwhile.
        marker = f"orvex-sandbox-marker-{os.getpid()}"
        apt_places = ["/var/cache/apt", "/var/lib/apt/lists", "/var/lib/dpkg"]
        markers = [f"{root}{place}/{marker}" for root in ("", "/system") for place in apt_places]
        before = host_state()
        out, _, _ = self.in_sandbox(f"""
            # reboot and efibootmgr are recorders here: no run reaches the real programs.
            for program in reboot efibootmgr; do
                printf "#!/bin/sh\\necho \\"\\$0 \\$*\\" >> /tmp/recorded\\n" > /usr/local/sbin/$program
                chmod 755 /usr/local/sbin/$program
            done
            while read -r command; do
                timeout -k 5 120 $orvex $command </dev/null >/dev/null 2>&1
                echo "$command: $?"
            done <<'EOF'
{chr(10).join(command_lines("backup status", "backup upload", "backup add notes.txt"))}
EOF
            # The kinds of change the commands make, made directly as well.
            apt-mark hold bash >/dev/null && echo "held: $(apt-mark showhold)"
            echo "sandbox entry" >> /var/cache/apt/package_list.txt
            for place in {" ".join(apt_places)}; do
                touch $place/{marker} && mount -o remount,rw /system && touch /system$place/{marker} \\
                    && mount -o remount,ro /system && echo "marked $place"
            done
            mount --bind /dev /system/dev && echo bound
            mount -o remount,rw /system && echo writable
            echo "recorded: $(cat /tmp/recorded | xargs)\"""")
        self.assertIn(b"held: bash", out)
        self.assertIn(b"bound\nwritable", out)
        for line in command_lines():
            self.assertIn(f"\n{line}: ".encode(), b"\n" + out)
        for place in apt_places:
            self.assertIn(f"marked {place}\n".encode(), out)
        self.assertIn(b"recorded: /usr/local/sbin/reboot /usr/local/sbin/efibootmgr --bootnext 0 "
                      b"/usr/local/sbin/reboot", out)
        self.assertEqual(host_changes(before, host_state()), [])
        self.assertEqual([path for path in markers if os.path.lexists(path)], [])

    def test_a_pool_that_cannot_start_is_an_internal_abort(self):
        # The process limit binds only an ordinary user, so the unit test of that case runs as
        # one here.
        if not UNIT_TESTS:
            self.skipTest("no --unit-tests given")
        out, _, status = self.in_sandbox(
            f"as-user {UNIT_TESTS} --gtest_filter=RuntimeDeathTest.* --gtest_brief=1")
        self.assertEqual(status, 0, out)
        self.assertIn(b"[  PASSED  ] 1 test", out)


def main():
    global ORVEX, SANDBOX, INSTALLED_MODULE, UNIT_TESTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--orvex", required=True)
    parser.add_argument("--sandbox", required=True)
    parser.add_argument("--installed-module", required=True, help="where an installation keeps orvex-network.so")
    parser.add_argument("--command-words", required=True, help="the command table: a line a command word and its options, then the help words")
    parser.add_argument("--unit-tests", default="", help="orvex_network_unit_tests, for the run time's death test")
    options, rest = parser.parse_known_args()
    if os.geteuid() != 0:
        print("skipped: the sandbox needs root")
        sys.exit(77)
    ORVEX = os.path.abspath(options.orvex)
    SANDBOX = os.path.abspath(options.sandbox)
    INSTALLED_MODULE = options.installed_module
    UNIT_TESTS = os.path.abspath(options.unit_tests) if options.unit_tests else ""
    read_command_table(options.command_words)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
