#!/usr/bin/env python3
"""Runs the test program over tables of argument vectors.

Each case gives the words after the program name (text is passed as UTF-8, bytes as they are), the exit status and the exact bytes on
standard error (after the "test: " prefix; nothing for the empty entry). In the expected texts
‹ and › stand for the quotation marks of the locale under test.

usage: expression_cases.py PROGRAM LOCALE [TABLE...]
       TABLE is one of grammar, primaries, files, quoting, frame, user, tty, deep (default: all but
       deep)
Exits 77 (skipped) when no case of the tables given can run here (the user table needs root).
"""

import os
import pty
import resource
import shutil
import socket
import stat
import subprocess
import sys
import tempfile

SKIP = 77
MARKS = {"C": ("'", "'"), "C.UTF-8": ("\u2018", "\u2019")}

# Words of the grammar: fixed rules, precedence, the always-evaluated right side, groups.
GRAMMAR = [
    ([], 1, ""),
    ([""], 1, ""),
    *[([w], 0, "") for w in ["x", "!", "(", ")", "-f", "-a", "-l", "--help", "--version", "]"]],
    (["!", ""], 0, ""),
    (["!", "x"], 1, ""),
    (["!", "!"], 1, ""),
    # A leading "!" over the two-word rules.
    (["!", "-n", ""], 0, ""),
    (["!", "-n", "x"], 1, ""),
    (["!", "!", "x"], 0, ""),
    (["!", "!", ""], 1, ""),
    (["!", "-q", "x"], 2, "‹-q›: unary operator expected"),
    (["a", "b"], 2, "missing argument after ‹b›"),
    (["(", ")"], 2, "missing argument after ‹)›"),
    (["x", "]"], 2, "missing argument after ‹]›"),
    (["!", "=", "!"], 0, ""),
    (["(", "=", ")"], 1, ""),
    (["(", "!", ")"], 0, ""),
    (["(", "", ")"], 1, ""),
    (["(", "x", ")"], 0, ""),
    (["a", "b", "c"], 2, "‹b›: binary operator expected"),
    (["-l", "x", "-eq"], 2, "‹x›: binary operator expected"),
    (["x", "-a", ""], 1, ""),
    (["x", "-o", ""], 0, ""),
    (["x", "-a", "!"], 2, "missing argument after ‹!›"),
    (["x", "-a", "-f"], 2, "missing argument after ‹-f›"),
    (["x", "-a", "-q"], 2, "‹-q›: unary operator expected"),
    (["", "-a", "", "-o", "x"], 0, ""),
    (["x", "-o", "", "-a", ""], 0, ""),
    (["", "-o", "x", "-a", ""], 1, ""),
    (["!", "", "-a", ""], 0, ""),
    (["!", "x", "-o", "x"], 1, ""),
    (["!", "", "-a", "", "-a", "x"], 1, ""),
    (["!", "x", "-o", "x", "-a", "x"], 0, ""),
    (["!", "!", "x", "-a", "x"], 0, ""),
    (["!", "!", "!", "!", "!", "x"], 1, ""),
    (["a", "b", "c", "d"], 2, "extra argument ‹b›"),
    (["x", "-a", "y", "z", "w"], 2, "extra argument ‹z›"),
    (["x", "-a", "y", "-o"], 2, "missing argument after ‹-o›"),
    (["x", "-o", "y", "-a"], 2, "missing argument after ‹-a›"),
    (["(", "a", "=", "b", ")"], 1, ""),
    (["(", "!", "", ")"], 0, ""),
    # Four words "(" X ")" ")": the group is the two words X ")".
    (["(", "-n", ")", ")"], 0, ""),
    (["(", "!", ")", ")"], 1, ""),
    (["(", "!", "x", "=", "y", ")"], 0, ""),
    (["(", "!", "", "-a", "", ")"], 0, ""),
    (["(", "(", "-n", "x", ")", ")"], 2, "‹-n›: binary operator expected"),
    (["(", "a", "b", "c", "d", "e"], 2, "‹)› expected, found ‹b›"),
    (["(", "x", "-a", "y", "z", ")"], 2, "‹)› expected, found ‹z›"),
    (["(", "x", "-a", "y"], 2, "‹)› expected"),
    (["(", "(", "x", ")", ")"], 2, "missing argument after ‹)›"),
    (["(", "", "-o", "x", ")", "-a", "x"], 0, ""),
    (["!", "(", "x", "-a", "", ")"], 0, ""),
    (["(", "x", ")", "-a", "(", "", ")"], 1, ""),
    (["x", "-a", "(", "!"], 2, "‹)› expected"),
    (["-a", "x"], 2, "‹-a›: unary operator expected"),
    (["-l", "x"], 2, "‹-l›: unary operator expected"),
    # The right side is evaluated even when the left side decides.
    (["", "-a", "-t", "x"], 2, "invalid integer ‹x›"),
    (["x", "-o", "-t", "x"], 2, "invalid integer ‹x›"),
    (["", "-a", "x", "-a", "1", "-eq", "y"], 2, "invalid integer ‹y›"),
    (["x", "-o", "(", "a", "b", "c", "d", "e"], 2, "‹)› expected, found ‹b›"),
    # The first error from the left is the one reported.
    (["1", "-eq", "a", "-o", "2", "-eq", "b"], 2, "invalid integer ‹a›"),
]

NINES = "9" * 20

# Primaries that need no files: strings, integers, lengths, descriptors.
PRIMARIES = [
    (["a", "=", "A"], 1, ""),
    (["a", "==", "a"], 0, ""),
    (["a", "!=", "a"], 1, ""),
    (["a", "!=", "b"], 0, ""),
    (["", "=", ""], 0, ""),
    (["é", "=", "e\u0301"], 1, ""),
    (["-n", ""], 1, ""),
    (["-n", "x"], 0, ""),
    (["-z", ""], 0, ""),
    (["-z", "x"], 1, ""),
    (["-z", "-z"], 1, ""),
    (["-q", "x"], 2, "‹-q›: unary operator expected"),
    (["--", "x"], 2, "‹--›: unary operator expected"),
    (["-f"], 0, ""),
    (["-e", ""], 1, ""),
    (["10", "-eq", "010"], 0, ""),
    (["-0", "-eq", "0"], 0, ""),
    (["-0", "-lt", "0"], 1, ""),
    ([" 3 ", "-eq", "+3"], 0, ""),
    (["\t7\t", "-eq", "7"], 0, ""),
    (["-007", "-eq", "-7"], 0, ""),
    ([NINES, "-gt", "1"], 0, ""),
    (["-" + NINES, "-lt", "-" + NINES[1:]], 0, ""),
    (["-5", "-lt", "-3"], 0, ""),
    (["-10", "-lt", "-9"], 0, ""),
    (["-9", "-lt", "-10"], 1, ""),
    (["0", "-gt", "-1"], 0, ""),
    (["1", "-ne", "2"], 0, ""),
    (["2", "-ne", "+2"], 1, ""),
    (["2", "-le", "2"], 0, ""),
    (["3", "-le", "2"], 1, ""),
    (["3", "-ge", "3"], 0, ""),
    (["2", "-ge", "3"], 1, ""),
    (["3", "-gt", "3"], 1, ""),
    (["1" + "0" * 100, "-gt", "9" * 100], 0, ""),
    (["0" * 50 + "5" * 60, "-eq", "5" * 60], 0, ""),
    (["-" + "9" * 100, "-lt", "-1" + "0" * 99], 0, ""),
    (["12345678901234567890123", "-lt", "12345678901234567890124"], 0, ""),
    (["x", "-eq", "y"], 2, "invalid integer ‹x›"),
    (["1", "-eq", ""], 2, "invalid integer ‹›"),
    *[([w, "-eq", "0"], 2, "invalid integer ‹%s›" % w)
      for w in ["1.5", "0x10", "1e3", "4 2", "+-1", "-+1", "--1", "1-", "-", "+", " ", "++1"]],
    (["-l", "abc", "-eq", "3"], 0, ""),
    (["3", "-eq", "-l", "abc"], 0, ""),
    (["-l", "", "-eq", "0"], 0, ""),
    (["-l", "a", "-gt", "-l", ""], 0, ""),
    (["-l", "é", "-eq", "2"], 0, ""),
    (["-l", "abc", "-lt", "x"], 2, "invalid integer ‹x›"),
    (["-l", "abc", "=", "3"], 0, ""),
    (["abc", "=", "-l", "x"], 1, ""),
    (["1", "-eq", "-l"], 2, "invalid integer ‹-l›"),
    (["a", "-nt", "-l", "b"], 2, "-nt does not accept -l"),
    (["-l", "a", "-ot", "b"], 2, "-ot does not accept -l"),
    (["-l", "a", "-ef", "-l", "b"], 2, "-ef does not accept -l"),
    # Standard output is a pipe here.
    (["-t", "1"], 1, ""),
    (["-t", "-1"], 1, ""),
    (["-t", NINES], 1, ""),
    (["-t", "2147483648"], 1, ""),
    (["-t", "abc"], 2, "invalid integer ‹abc›"),
    (["-t", ""], 2, "invalid integer ‹›"),
    (["-t", "1.0"], 2, "invalid integer ‹1.0›"),
]

# Standard output is a terminal for these.
TTY = [
    (["-t", "1"], 0, ""),
    (["-t", " 1 "], 0, ""),
    (["-t", "+1"], 0, ""),
    (["-t", "001"], 0, ""),
    (["-t", "-1"], 1, ""),
    (["-t", NINES], 1, ""),
    (["-t", "4294967297"], 1, ""),
]

# File primaries over the fixtures that make_fixtures builds in {d}.
FILES = [
    (["-e", "{d}/reg"], 0, ""),
    (["-e", "{d}/missing"], 1, ""),
    (["-e", "{d}/dangling"], 1, ""),
    (["-e", "{d}/reg/below"], 1, ""),
    (["-f", "{d}/reg"], 0, ""),
    (["-f", "{d}/empty"], 0, ""),
    (["-f", "{d}/dir"], 1, ""),
    (["-f", "{d}/link_reg"], 0, ""),
    (["-f", "{d}/dangling"], 1, ""),
    (["-d", "{d}/dir"], 0, ""),
    (["-d", "{d}/link_dir"], 0, ""),
    (["-d", "{d}/reg"], 1, ""),
    (["-h", "{d}/link_reg"], 0, ""),
    (["-h", "{d}/dangling"], 0, ""),
    (["-L", "{d}/dangling"], 0, ""),
    (["-L", "{d}/link_dir"], 0, ""),
    (["-h", "{d}/reg"], 1, ""),
    (["-L", "{d}/dir"], 1, ""),
    (["-h", "{d}/missing"], 1, ""),
    # Negated, as in [ ! -f FILE ].
    (["!", "-f", "{d}/reg"], 1, ""),
    (["!", "-f", "{d}/missing"], 0, ""),
    (["!", "-d", "{d}/reg"], 0, ""),
    (["!", "-e", "{d}/dangling"], 0, ""),
    (["!", "-h", "{d}/dangling"], 1, ""),
    (["!", "{d}/new", "-nt", "{d}/old"], 1, ""),
    (["-p", "{d}/fifo"], 0, ""),
    (["-p", "{d}/reg"], 1, ""),
    (["-S", "{d}/sock"], 0, ""),
    (["-S", "{d}/fifo"], 1, ""),
    (["-c", "/dev/null"], 0, ""),
    (["-c", "{d}/reg"], 1, ""),
    (["-b", "/dev/null"], 1, ""),
    (["-b", "{d}/dir"], 1, ""),
    (["-s", "{d}/reg"], 0, ""),
    (["-s", "{d}/empty"], 1, ""),
    (["-s", "{d}/missing"], 1, ""),
    (["-u", "{d}/suid"], 0, ""),
    (["-u", "{d}/link_suid"], 0, ""),
    (["-u", "{d}/reg"], 1, ""),
    (["-g", "{d}/sgid"], 0, ""),
    (["-g", "{d}/suid"], 1, ""),
    (["-k", "{d}/sticky"], 0, ""),
    (["-k", "{d}/dir"], 1, ""),
    (["-O", "{d}/reg"], 0, ""),
    (["-G", "{d}/reg"], 0, ""),
    (["-O", "{d}/missing"], 1, ""),
    (["-N", "{d}/modified"], 0, ""),
    (["-N", "{d}/read"], 1, ""),
    (["-N", "{d}/old"], 1, ""),
    (["{d}/new", "-nt", "{d}/old"], 0, ""),
    (["{d}/old", "-nt", "{d}/new"], 1, ""),
    (["{d}/old", "-ot", "{d}/new"], 0, ""),
    (["{d}/new", "-ot", "{d}/old"], 1, ""),
    (["{d}/new", "-nt", "{d}/new"], 1, ""),
    (["{d}/new", "-ot", "{d}/new"], 1, ""),
    (["{d}/later", "-nt", "{d}/new"], 0, ""),
    (["{d}/later", "-ot", "{d}/new"], 1, ""),
    (["{d}/link_new", "-nt", "{d}/old"], 0, ""),
    (["{d}/reg", "-nt", "{d}/missing"], 0, ""),
    (["{d}/missing", "-nt", "{d}/reg"], 1, ""),
    (["{d}/missing", "-nt", "{d}/missing"], 1, ""),
    (["{d}/missing", "-ot", "{d}/reg"], 0, ""),
    (["{d}/reg", "-ot", "{d}/missing"], 1, ""),
    (["{d}/missing", "-ot", "{d}/missing"], 1, ""),
    (["{d}/reg", "-ef", "{d}/reg"], 0, ""),
    (["{d}/reg", "-ef", "{d}/hard"], 0, ""),
    (["{d}/reg", "-ef", "{d}/link_reg"], 0, ""),
    (["{d}/reg", "-ef", "{d}/empty"], 1, ""),
    (["{d}/reg", "-ef", "{d}/missing"], 1, ""),
    (["{d}/missing", "-ef", "{d}/missing"], 1, ""),
    (["{d}/dangling", "-ef", "{d}/dangling"], 1, ""),
    # Evaluated inside the grammar, next to other terms.
    (["-f", "{d}/reg", "-a", "!", "-d", "{d}/reg"], 0, ""),
    (["-d", "{d}/reg", "-o", "(", "-p", "{d}/fifo", ")"], 0, ""),
]

# Cases that only a privileged user sees like this (root passes read and write checks).
FILES_AS_ROOT = [
    (["-O", "{d}/other"], 1, ""),
    (["-G", "{d}/other"], 1, ""),
    (["-r", "{d}/noaccess"], 0, ""),
    (["-w", "{d}/noaccess"], 0, ""),
    (["-x", "{d}/noaccess"], 1, ""),
    (["-x", "{d}/exe"], 0, ""),
    (["-x", "{d}/dir"], 0, ""),
    (["-r", "{d}/missing"], 1, ""),
    (["-b", "{d}/block"], 0, ""),
]

# Run as the ordinary user nobody (uid and gid 65534), who owns {d}/mine.
USER = [
    (["-r", "{d}/reg"], 0, ""),
    (["-w", "{d}/reg"], 1, ""),
    (["-x", "{d}/reg"], 1, ""),
    (["-r", "{d}/noaccess"], 1, ""),
    (["-w", "{d}/noaccess"], 1, ""),
    (["-x", "{d}/exe"], 0, ""),
    (["-x", "{d}/dir"], 0, ""),
    (["-x", "{d}/private"], 1, ""),
    (["-r", "{d}/mine"], 0, ""),
    (["-w", "{d}/mine"], 0, ""),
    (["-O", "{d}/mine"], 0, ""),
    (["-G", "{d}/mine"], 0, ""),
    (["-O", "{d}/reg"], 1, ""),
    (["-G", "{d}/reg"], 1, ""),
    (["-e", "{d}/private/file"], 1, ""),
    (["-e", "{d}/private"], 0, ""),
]

# Quoting of operands: the middle word of three is named in "%s: binary operator expected".
# Each entry: the word, its quoted form in C, its quoted form in C.UTF-8.
QUOTED = [
    ("b", "'b'", "‘b’"),
    ("it's", "'it\\'s'", "‘it's’"),
    ("a\nb", "'a\\nb'", "‘a\\nb’"),
    ("\a\b\f\r\t\v", "'\\a\\b\\f\\r\\t\\v'", "‘\\a\\b\\f\\r\\t\\v’"),
    ("\x01\x1b\x7f", "'\\001\\033\\177'", "‘\\001\\033\\177’"),
    (b"\xff", "'\\377'", "‘\\377’"),
    ("back\\slash", "'back\\\\slash'", "‘back\\\\slash’"),
    (" ?~\"`$", "' ?~\"`$'", "‘ ?~\"`$’"),
    ("é", "'\\303\\251'", "‘é’"),
    ("x’y", "'x\\342\\200\\231y'", "‘x\\’y’"),
    ("x‘y", "'x\\342\\200\\230y'", "‘x‘y’"),
    (b"a\xc3", "'a\\303'", "‘a\\303’"),
    (b"\xe2\x80", "'\\342\\200'", "‘\\342\\200’"),
    (b"\xe2(", "'\\342('", "‘\\342(’"),
    ("\u0085", "'\\302\\205'", "‘\\302\\205’"),
    ("中", "'\\344\\270\\255'", "‘中’"),
]


LONG_WORD = b"x" * 1000 + b"'" + b"\xff" * 300


# The frame: program names and the standard streams. Entries: word 0, words, status, stderr with
# its full prefix.
PROGRAM_NAMES = [
    ("/usr/bin/test", ["a", "b"], 2, "/usr/bin/test: missing argument after ‹b›"),
    ("/x/.libs/lt-test", ["a", "b"], 2, "test: missing argument after ‹b›"),
    ("/x/.libs/test", ["a", "b"], 2, "test: missing argument after ‹b›"),
    ("a/.libs/lt-test", ["a", "b"], 2, "test: missing argument after ‹b›"),
    ("/.libs/lt-x", ["a", "b"], 2, "x: missing argument after ‹b›"),
    (".libs/lt-test", ["a", "b"], 2, ".libs/lt-test: missing argument after ‹b›"),
    ("/x/libs/lt-test", ["a", "b"], 2, "/x/libs/lt-test: missing argument after ‹b›"),
    ("lt-test", ["a", "b"], 2, "lt-test: missing argument after ‹b›"),
    ("", ["a", "b"], 2, ": missing argument after ‹b›"),
]


class Runner:
    def __init__(self, program, locale):
        self.program = program
        self.locale = locale
        self.left, self.right = MARKS[locale]
        self.env = {"PATH": "/usr/bin:/bin", "LC_ALL": locale}
        self.failures = 0
        self.count = 0

    def expand(self, text):
        return text.replace("‹", self.left).replace("›", self.right)

    def run(self, argv0, words, stdout=subprocess.DEVNULL, preexec=None, user=None):
        command = [argv0] + words
        executable = self.program
        if user is not None:
            # Started through setpriv, word 0 is the program's path; these cases expect no
            # diagnostics.
            command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups",
                       "--", self.program] + words
            executable = shutil.which("setpriv")
        return subprocess.run(command, executable=executable, env=self.env,
                              stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=preexec)

    def check(self, label, words, status, expected_stderr, result):
        self.count += 1
        expected = expected_stderr if isinstance(expected_stderr, bytes) \
            else expected_stderr.encode("utf-8")
        if result.returncode != status or result.stderr != expected:
            self.failures += 1
            print("FAIL %s %s: %r\n  expected status %d, stderr %r\n  got      status %d, stderr %r"
                  % (self.locale, label, words, status, expected, result.returncode, result.stderr))

    def table(self, label, cases, fixture_dir=None, stdout=subprocess.DEVNULL, user=None):
        for words, status, message in cases:
            if fixture_dir is not None:
                words = [w.replace("{d}", fixture_dir) for w in words]
            expected = "test: " + self.expand(message) + "\n" if message else ""
            if stdout == "tty":
                master, slave = pty.openpty()
                try:
                    result = self.run("test", words, stdout=slave, user=user)
                finally:
                    os.close(slave)
                    os.close(master)
            else:
                result = self.run("test", words, stdout=stdout, user=user)
            self.check(label, words, status, expected, result)

    def quoting(self):
        for word, c_form, utf8_form in QUOTED:
            form = {"C": c_form, "C.UTF-8": utf8_form}[self.locale]
            self.check("quoting", [word], 2, "test: %s: binary operator expected\n" % form,
                       self.run("test", ["a", word, "c"]))
        # Two operands quoted independently, in slots 0 and 1.
        words = ["(", "a", b"x'y\xff", "c", "d", "e"]
        expected = {"C": "test: ')' expected, found 'x\\'y\\377'\n",
                    "C.UTF-8": "test: ‘)’ expected, found ‘x'y\\377’\n"}[self.locale]
        self.check("two slots", words, 2, expected, self.run("test", words))
        # A long operand is quoted in full: the slot grows beyond its first buffer.
        words = ["a", LONG_WORD, "c"]
        body = "x" * 1000 + ("\\'" if self.locale == "C" else "'") + "\\377" * 300
        self.check("long operand", ["a", "<long>", "c"], 2,
                   "test: " + self.left + body + self.right + ": binary operator expected\n",
                   self.run("test", words))
        # Very long words in both slots: both texts survive together.
        big = "y" * 5000
        words = ["(", "a", big, "c", "d", "e"]
        self.check("two long operands", ["(", "a", "<long>", "c", "d", "e"], 2,
                   "test: %s)%s expected, found %s%s%s\n" % (self.left, self.right, self.left,
                                                           big, self.right),
                   self.run("test", words))

    def frame(self):
        for argv0, words, status, message in PROGRAM_NAMES:
            self.check("program name " + argv0, words, status, self.expand(message) + "\n",
                       self.run(argv0, words))
        # The streams: nothing is ever written to standard output, so its state at start does
        # not matter; a closed standard error just hides the diagnostic.
        for label, preexec, words, status, message in [
            ("stdout closed", lambda: os.close(1), ["x"], 0, ""),
            ("stdout closed, error", lambda: os.close(1), ["a", "b"], 2,
             "test: missing argument after ‹b›\n"),
            ("stderr closed", lambda: os.close(2), ["x"], 0, None),
            ("stderr closed, error", lambda: os.close(2), ["a", "b"], 2, None),
        ]:
            if message is None:
                result = subprocess.run(["test"] + words, executable=self.program, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=preexec)
                result.stderr = b""
                message = ""
            else:
                result = self.run("test", words, preexec=preexec)
            self.check(label, words, status, self.expand(message), result)
        full = open("/dev/full", "wb")
        try:
            self.check("stdout on /dev/full", ["x"], 0, "", self.run("test", ["x"], stdout=full))
        finally:
            full.close()
        self.memory_exhausted()
        # Nothing goes to standard output, ever.
        result = self.run("test", ["a", "b"], stdout=subprocess.PIPE)
        self.count += 1
        if result.stdout != b"":
            self.failures += 1
            print("FAIL %s: wrote %r to standard output" % (self.locale, result.stdout))

    def memory_exhausted(self):
        """Quoting a long operand needs memory that an address-space limit withholds."""
        def limited(kib):
            return lambda: resource.setrlimit(resource.RLIMIT_AS, (kib << 10, kib << 10))

        # The smallest limit under which a short operand is still quoted in full.
        short_quoted = self.expand("test: ‹b›: binary operator expected\n").encode()
        floor = next((kib for kib in range(512, 65536, 64)
                      if self.run("test", ["a", "b", "c"], preexec=limited(kib)).stderr
                      == short_quoted), None)
        self.count += 1
        if floor is None:
            self.failures += 1
            print("FAIL %s: the program does not run under any address-space limit" % self.locale)
            return
        # The operand itself adds 100 KiB of arguments; its quoted form needs 400 KiB more.
        words = ["a", b"\xff" * 100_000, "c"]
        self.check("memory exhausted", ["a", "<100000 bytes>", "c"], 2,
                   "test: memory exhausted\n", self.run("test", words, preexec=limited(floor + 256)))

    def deep(self):
        """Nesting far deeper than any stack of recursive calls would survive."""
        depth = 200_000
        inner = ["x", "-a", "x", "-a", "x"]

        def big_stack():
            # The argument list itself needs room: the kernel allows a quarter of the stack limit.
            resource.setrlimit(resource.RLIMIT_STACK, (256 << 20, resource.RLIM_INFINITY))

        cases = [
            ("nested groups", ["("] * depth + inner + [")"] * depth, 0, ""),
            ("nested groups, false inside", ["("] * depth + ["x", "-a", "", "-a", "x"]
             + [")"] * depth, 1, ""),
            ("negated nested groups", ["!", "("] * depth + inner + [")"] * depth, 0, ""),
            ("negated nested groups, odd", ["!", "("] * (depth + 1) + inner + [")"] * (depth + 1),
             1, ""),
            ("unclosed nested groups", ["("] * depth + inner, 2, "test: ‹)› expected\n"),
            ("closed too often", ["("] * depth + inner + [")"] * (depth + 1), 2,
             "test: extra argument ‹)›\n"),
            ("negations", ["!"] * (2 * depth) + ["x"], 0, ""),
            ("long conjunction", ["x", "-a"] * depth + ["x"], 0, ""),
            ("long disjunction, error at the end", ["", "-o"] * depth + ["-t", "x"], 2,
             "test: invalid integer ‹x›\n"),
        ]
        for label, words, status, message in cases:
            self.check(label, ["<%d words>" % len(words)], status, self.expand(message),
                       self.run("test", words, preexec=big_stack))
        self.deep_without_memory(depth, big_stack)

    def deep_without_memory(self, depth, big_stack):
        """The grammar allocates nothing at any depth: nesting needs no more data memory than
        the program needs to start."""
        def limited(kib):
            def preexec():
                big_stack()
                resource.setrlimit(resource.RLIMIT_DATA, (kib << 10, kib << 10))
            return preexec

        floor = next((kib for kib in range(16, 65536, 16)
                      if self.run("test", ["x"], preexec=limited(kib)).returncode == 0), None)
        self.count += 1
        if floor is None:
            self.failures += 1
            print("FAIL %s: the program does not run under any data limit" % self.locale)
            return
        inner = ["x", "-a", "x", "-a", "x"]
        for label, words, status in [
            ("nested groups, data limit", ["("] * depth + inner + [")"] * depth, 0),
            ("nested groups, false inside, data limit",
             ["("] * depth + ["x", "-a", "", "-a", "x"] + [")"] * depth, 1),
            ("negated nested groups, data limit", ["!", "("] * depth + inner + [")"] * depth, 0),
            ("nested groups in a conjunction, data limit",
             ["("] * depth + inner + [")"] * depth + ["-a"] + ["("] * 3 + inner + [")"] * 3, 0),
        ]:
            self.check(label, ["<%d words>" % len(words)], status, "",
                       self.run("test", words, preexec=limited(floor + 16)))


def make_fixtures(d):
    """Builds one file of each kind that the file primaries tell apart."""
    def write(name, data=b"", mode=0o644):
        path = os.path.join(d, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    os.chmod(d, 0o755)
    write("reg", b"content\n")
    write("empty")
    os.mkdir(os.path.join(d, "dir"), 0o755)
    os.symlink("reg", os.path.join(d, "link_reg"))
    os.symlink("dir", os.path.join(d, "link_dir"))
    os.symlink("missing", os.path.join(d, "dangling"))
    os.link(os.path.join(d, "reg"), os.path.join(d, "hard"))
    os.mkfifo(os.path.join(d, "fifo"))
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(os.path.join(d, "sock"))
    sock.close()
    write("suid", mode=0o4755)
    os.symlink("suid", os.path.join(d, "link_suid"))
    write("sgid", mode=0o2755)
    os.mkdir(os.path.join(d, "sticky"))
    os.chmod(os.path.join(d, "sticky"), 0o1777)
    write("noaccess", b"secret", mode=0o000)
    write("exe", b"#!/bin/sh\n", mode=0o755)
    os.mkdir(os.path.join(d, "private"))
    write("private/file")
    os.chmod(os.path.join(d, "private"), 0o700)

    # Times that differ in nanoseconds only, and a second later with fewer nanoseconds.
    for name, mtime in [("old", 1_000_000_000_100), ("new", 1_000_000_000_200),
                        ("later", 1_001_000_000_050)]:
        path = write(name)
        os.utime(path, ns=(mtime, mtime))
    os.symlink("new", os.path.join(d, "link_new"))
    os.utime(write("modified"), ns=(2_000_000_000_000, 2_000_000_000_001))
    os.utime(write("read"), ns=(2_000_000_000_001, 2_000_000_000_000))

    if os.geteuid() == 0:
        path = write("other")
        os.chown(path, 65534, 65534)
        path = write("mine", b"x", mode=0o600)
        os.chown(path, 65534, 65534)
        try:
            os.mknod(os.path.join(d, "block"), stat.S_IFBLK | 0o600, os.makedev(7, 0))
        except OSError:
            pass


def main():
    program, locale = sys.argv[1], sys.argv[2]
    tables = sys.argv[3:] or ["grammar", "primaries", "files", "quoting", "frame", "user", "tty"]
    runner = Runner(os.path.abspath(program), locale)
    root = os.geteuid() == 0
    skipped = []

    with tempfile.TemporaryDirectory(prefix="test-cases-") as d:
        if "files" in tables or "user" in tables:
            make_fixtures(d)
        for table in tables:
            if table == "grammar":
                runner.table(table, GRAMMAR)
            elif table == "primaries":
                runner.table(table, PRIMARIES)
            elif table == "tty":
                runner.table(table, TTY, stdout="tty")
            elif table == "files":
                runner.table(table, FILES, fixture_dir=d)
                if root:
                    cases = FILES_AS_ROOT
                    if not os.path.exists(os.path.join(d, "block")):
                        cases = [c for c in cases if "{d}/block" not in c[0]]
                        skipped.append("-b on a block device (mknod refused)")
                    runner.table(table, cases, fixture_dir=d)
                else:
                    skipped.append("files as root")
            elif table == "user":
                if root and shutil.which("setpriv"):
                    # The program must be reachable for the ordinary user.
                    program_copy = os.path.join(d, "test-program")
                    shutil.copy(program, program_copy)
                    os.chmod(program_copy, 0o755)
                    user_runner = Runner(program_copy, locale)
                    user_runner.table(table, USER, fixture_dir=d, user=65534)
                    runner.failures += user_runner.failures
                    runner.count += user_runner.count
                else:
                    skipped.append("user (needs root and setpriv)")
            elif table == "quoting":
                runner.quoting()
            elif table == "frame":
                runner.frame()
            elif table == "deep":
                runner.deep()
            else:
                sys.exit("unknown table " + table)

    for what in skipped:
        print("skipped:", what)
    print("%d passed, %d failed" % (runner.count - runner.failures, runner.failures))
    if runner.count == 0 and skipped:
        sys.exit(SKIP)  # nothing could run here: a pass would claim what was never checked
    sys.exit(1 if runner.failures else 0)


if __name__ == "__main__":
    main()
