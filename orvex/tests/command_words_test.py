#!/usr/bin/env python3
"""Holds every list of orvex's command words against the command table.

The table's words (from the program orvex_command_words, one a line) plus "help", which has
no row, must be exactly the commands of the help text, of the manual's COMMANDS section and of
the bash, zsh and fish completions: a command added to the table and forgotten in one of them,
or left behind in one after it went, fails here.
"""
import argparse
import re
import subprocess
import sys
from pathlib import Path

SGR = re.compile(r"\x1b\[[0-9;]*m")


def help_words(orvex):
    text = SGR.sub("", subprocess.run([orvex, "help"], capture_output=True, text=True,
                                      check=True).stdout)
    # Command lines are indented by four spaces: "    word: text".
    return re.findall(r"^    ([a-z]+):", text, re.M)


def manual_words(page):
    text = page.read_text()
    # The section's own entries, before its subsections (the backup subcommands) begin.
    commands = re.split(r"\n\.S[HS] ", text.split("\n.SH COMMANDS\n", 1)[1], 1)[0]
    return re.findall(r"^\.TP\n\.B[IR]? \"?([a-z]+)", commands, re.M)


def bash_words(path):
    return re.search(r"local commands='([^']*)'", path.read_text()).group(1).split()


def zsh_words(path):
    block = re.search(r"^commands=\(\n(.*?)^\)", path.read_text(), re.M | re.S).group(1)
    return re.findall(r"^\s*'([a-z]+):", block, re.M)


def fish_words(path):
    return re.findall(r"-n '__orvex_at 1' -a ([a-z]+) ", path.read_text())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--words", required=True, type=Path)
    parser.add_argument("--orvex", required=True)
    parser.add_argument("--manual", required=True, type=Path)
    parser.add_argument("--completion-dir", required=True, type=Path)
    args = parser.parse_args()

    table = args.words.read_text().split()
    expected = sorted(set(table) | {"help"})
    if len(set(table)) != len(table) or "help" in table:
        print(f"the table's words repeat or include help: {table}")
        return 1
    lists = {
        "help text": help_words(args.orvex),
        "manual": manual_words(args.manual),
        "bash completion": bash_words(args.completion_dir / "orvex"),
        "zsh completion": zsh_words(args.completion_dir / "_orvex"),
        "fish completion": fish_words(args.completion_dir / "orvex.fish"),
    }
    status = 0
    for name, words in lists.items():
        if sorted(words) != expected:
            missing = sorted(set(expected) - set(words))
            extra = sorted(set(words) - set(expected))
            repeated = sorted({w for w in words if words.count(w) > 1})
            print(f"{name}: missing {missing}, not in the table {extra}, repeated {repeated}")
            status = 1
        else:
            print(f"{name}: {len(words)} commands, as the table")
    return status


if __name__ == "__main__":
    sys.exit(main())
