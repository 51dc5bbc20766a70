#!/usr/bin/env python3
"""orvex's shell completions, used as a user would: each case starts a real interactive bash,
zsh or fish in a tmux session of its own, types a command line, presses Tab and reads the
screen.

    completion_test.py --completion-dir DIR --orvex PATH SHELL

SHELL is bash, zsh or fish. The shell starts with a clean environment, a home of its own in a
temporary directory and nothing loaded but orvex's completion from DIR, in the way the
shell's completion system finds it; the working directory holds a few files for "backup add".
Exits 77 (skipped) when tmux or the shell is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

COMPLETION_DIR = ""
ORVEX = ""
SHELL = ""

PROMPT = "$ "
TIMEOUT = 20

# Files in the working directory of every case.
FILES = ["a:bcd.txt", "my notes.txt", "plain.txt", "it's.txt", "itz.txt", "back\\slash.txt", "star*.txt"]
# Directories in it likewise.
DIRECTORIES = ["dir:1", "x y:z"]

# (what, typed text, Tab presses, what must follow the prompt afterwards) or, where the result
# is a choice, (what, typed text, Tab presses, set of words the screen must list); where the shells
# differ, a dictionary of those by shell. A word typed with escapes or quotes completes as a file
# name does for any other program in that shell: bash closes a quote before a directory's slash.
CASES = [
    ("command word", "orvex rem", 1, "orvex remount"),
    ("command words to choose from", "orvex u", 2, {"umount", "unlock", "update"}),
    ("remount options", "orvex remount --read", 2, {"--readonly", "--readwrite"}),
    ("update option anywhere after the command", "orvex update now --y", 1, "orvex update now --yes"),
    ("reboot option", "orvex reboot --f", 1, "orvex reboot --firmware"),
    ("backup subcommand", "orvex backup st", 1, "orvex backup status"),
    ("backup subcommands to choose from", "orvex backup re", 2, {"restore", "remove"}),
    ("file with a colon", "orvex backup add a:b", 1, "orvex backup add a:bcd.txt"),
    ("file with a space", "orvex backup add my", 1, "orvex backup add my\\ notes.txt"),
    ("file after a colon already typed", "orvex backup add a:", 1, "orvex backup add a:bcd.txt"),
    ("directory with a colon", "orvex backup add dir:", 1, "orvex backup add dir:1/"),
    ("file with an escaped space", "orvex backup add my\\ no", 1, "orvex backup add my\\ notes.txt"),
    ("file in single quotes", "orvex backup add 'my no", 1, "orvex backup add 'my notes.txt'"),
    ("file in double quotes", 'orvex backup add "my no', 1, 'orvex backup add "my notes.txt"'),
    ("file with an escaped quote", "orvex backup add it\\'", 1, "orvex backup add it\\'s.txt"),
    ("directory with an escaped space before a colon", "orvex backup add x\\ y:", 1,
     "orvex backup add x\\ y:z/"),
    ("directory in quotes", "orvex backup add 'x y", 1,
     {"bash": "orvex backup add 'x y:z'/", "zsh": "orvex backup add 'x y:z/",
      "fish": "orvex backup add 'x y:z/"}),
    ("file with an escaped backslash", "orvex backup add back\\\\s", 1,
     {"bash": "orvex backup add back\\\\slash.txt", "zsh": "orvex backup add back\\\\s",
      "fish": "orvex backup add back\\\\slash.txt"}),
    ("backslash not doubled", "orvex backup add back\\\\\\\\", 1, "orvex backup add back\\\\\\\\"),
    ("file with a star", "orvex backup add star", 1, "orvex backup add star\\*.txt"),
    ("file in the home", "orvex backup add ~/homef", 1, "orvex backup add ~/homefile.txt"),
    ("file in a variable's folder", "orvex backup add $HOME/homef", 1, "orvex backup add $HOME/homefile.txt"),
    ("file with an escaped star", "orvex backup add star\\*", 1, "orvex backup add star\\*.txt"),
    ("help after a command word", "orvex lock --he", 1, "orvex lock --help"),
    ("help among the options", "orvex remount --h", 1, "orvex remount --help"),
    ("short help among the options", "orvex update -", 2, {"-h", "-y"}),
    ("help after a backup subcommand", "orvex backup status --he", 1, "orvex backup status --help"),
    ("help after the file to upload", "orvex backup add a:bcd.txt --he", 1,
     "orvex backup add a:bcd.txt --help"),
]


class Session:
    """One shell in a detached tmux session on a private server socket (a path: the server
    makes no folder of its own for it in TMUX_TMPDIR or /tmp)."""

    def __init__(self, socket, argv, env, cwd):
        self.tmux = ["tmux", "-S", socket, "-f", "/dev/null"]
        command = ["env", "-i"] + [f"{k}={v}" for k, v in env.items()] + argv
        # tmux runs the command through $SHELL, else the login shell of the password database,
        # which for a service account is nologin: the screen would only say so.
        subprocess.run(
            self.tmux + ["new-session", "-d", "-s", "t", "-x", "160", "-y", "40", "-c", cwd]
            + [" ".join(shell_quote(w) for w in command)],
            check=True, env={**os.environ, "SHELL": "/bin/sh"},
        )

    def screen(self):
        done = subprocess.run(self.tmux + ["capture-pane", "-p", "-t", "t"], capture_output=True, text=True)
        return done.stdout

    def prompt_line(self, screen):
        """What follows the prompt on the last line that begins with it; None when none does."""
        lines = [line for line in screen.splitlines() if line.startswith(PROMPT.rstrip())]
        return lines[-1][len(PROMPT) :].rstrip() if lines else None

    def wait(self, condition, what):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            screen = self.screen()
            if condition(screen):
                return screen
            time.sleep(0.05)
        raise AssertionError(f"never shown: {what}; screen:\n{self.screen()}")

    def type(self, text):
        subprocess.run(self.tmux + ["send-keys", "-t", "t", "-l", text], check=True)

    def press(self, key):
        subprocess.run(self.tmux + ["send-keys", "-t", "t", key], check=True)

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)


def shell_quote(word):
    return "'" + word.replace("'", "'\\''") + "'"


class Completion(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="oc-")
        self.cwd = os.path.join(self.home, "work")
        bindir = os.path.join(self.home, "bin")
        os.mkdir(self.cwd)
        os.mkdir(bindir)
        os.symlink(ORVEX, os.path.join(bindir, "orvex"))
        for name in FILES:
            open(os.path.join(self.cwd, name), "w").close()
        for name in DIRECTORIES:
            os.mkdir(os.path.join(self.cwd, name))
        open(os.path.join(self.home, "homefile.txt"), "w").close()
        self.env = {
            "HOME": self.home,
            "PATH": bindir + ":/usr/bin:/bin",
            "TERM": "xterm-256color",
            "LANG": "C.UTF-8",
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            # fish keeps its run-time files there (else in /tmp/fish.USER), the shells their
            # temporary files here: all go with the home.
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"),
            "TMPDIR": os.path.join(self.home, "tmp"),
        }
        os.mkdir(self.env["XDG_RUNTIME_DIR"], 0o700)
        os.mkdir(self.env["TMPDIR"])
        # A socket's path has room for 107 bytes; a deep build tree gets a short folder instead.
        self.sockets = self.home
        if len(os.path.join(self.home, "tmux99")) > 100:
            self.sockets = tempfile.mkdtemp(prefix="oc-", dir="/tmp")
            self.addCleanup(shutil.rmtree, self.sockets, True)
        self.sessions = 0

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def write(self, name, text):
        path = os.path.join(self.home, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def start(self):
        """The shell, interactive, with the completion loaded the way it is installed."""
        if SHELL == "bash":
            rc = self.write("bashrc", f"PS1='{PROMPT}'\nsource {shell_quote(os.path.join(COMPLETION_DIR, 'orvex'))}\n")
            argv = ["bash", "--noprofile", "--rcfile", rc, "-i"]
        elif SHELL == "zsh":
            # compinit finds _orvex through fpath, as it finds it in vendor-completions.
            self.write(
                ".zshrc",
                f"fpath=({shell_quote(COMPLETION_DIR)} $fpath)\n"
                "autoload -Uz compinit && compinit -u -D\n"
                f"bindkey -e\nPS1='{PROMPT}'\n",
            )
            self.env["ZDOTDIR"] = self.home
            argv = ["zsh", "-d", "-i"]
        else:
            # fish loads orvex.fish from its completion path on first use, as from
            # vendor_completions.d.
            init = self.write(
                "init.fish",
                f"set -g fish_complete_path {shell_quote(COMPLETION_DIR)} $fish_complete_path\n"
                "set -g fish_greeting ''\n"
                "set -g fish_autosuggestion_enabled 0\n"
                f"function fish_prompt; printf '{PROMPT}'; end\n",
            )
            argv = ["fish", "--no-config", "-C", f"source {shell_quote(init)}", "-i"]
        # A server of its own each time: one that is still shutting down refuses a new session.
        self.sessions += 1
        session = Session(os.path.join(self.sockets, f"tmux{self.sessions}"), argv, self.env, self.cwd)
        self.addCleanup(session.close)
        session.wait(lambda screen: session.prompt_line(screen) == "", "the first prompt")
        return session

    def test_completes_commands_options_subcommands_and_files(self):
        for what, typed, tabs, expected in CASES:
            with self.subTest(what):
                session = self.start()
                session.type(typed)
                session.wait(lambda screen: session.prompt_line(screen) == typed, "the typed text")
                for _ in range(tabs):
                    session.press("Tab")
                    time.sleep(0.2)  # bash lists the choices at the second press
                if isinstance(expected, dict):
                    expected = expected[SHELL]
                if isinstance(expected, set):
                    session.wait(lambda screen: all(word in screen.split() for word in expected),
                                 f"the choices {sorted(expected)}")
                else:
                    session.wait(lambda screen: session.prompt_line(screen) == expected, repr(expected))
                session.close()


def main():
    global COMPLETION_DIR, ORVEX, SHELL
    parser = argparse.ArgumentParser()
    parser.add_argument("--completion-dir", required=True)
    parser.add_argument("--orvex", required=True)
    parser.add_argument("shell", choices=["bash", "zsh", "fish"])
    options, rest = parser.parse_known_args()
    COMPLETION_DIR = os.path.abspath(options.completion_dir)
    ORVEX = os.path.abspath(options.orvex)
    SHELL = options.shell
    for program in ("tmux", SHELL):
        if shutil.which(program) is None:
            print(f"skipped: {program} is not installed")
            sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
