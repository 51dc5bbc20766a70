#!/usr/bin/env python3
"""Holds every list of orvex's command and option words against the command table.

The table (from the program orvex_command_words: a line a command word and its option words,
then a line of the words that ask for help) gives the commands, plus "help", which has no row,
the option words of each command, and the help words that every command takes. The help text,
the manual (its option entries, and the options shown in its synopsis and command entries), and
the bash, zsh and fish completions must list exactly those, each option under its own command: a
word added to the table and forgotten in one of them, or left behind in one after it went, fails
here. The backup subcommands, which the help text lists, must be in the manual and the three
completions too. The bash completion is asked as bash asks it.
"""
import argparse
import re
import subprocess
import sys
from pathlib import Path

SGR = re.compile(r"\x1b\[[0-9;]*m")


def read_table(path):
    lines = [line.split() for line in path.read_text().splitlines() if line.strip()]
    options = {line[0]: line[1:] for line in lines if not line[0].startswith("-")}
    help_words = [word for line in lines if line[0].startswith("-") for word in line]
    return options, help_words


class Listing:
    """What one place lists: commands, the options of each command, the words it takes for a
    request for help, and the backup subcommands."""

    def __init__(self):
        self.commands = []
        self.options = {}
        self.help_words = []
        self.subcommands = []
        # A place that shows only the options of the commands that take some.
        self.options_only = False


def from_help_text(orvex):
    text = SGR.sub("", subprocess.run([orvex, "help"], capture_output=True, text=True,
                                      check=True).stdout)
    found = Listing()
    command, in_subcommands = None, False
    for line in text.splitlines():
        if m := re.match(r"^    ([a-z]+): ", line):
            command, in_subcommands = m.group(1), False
            found.commands.append(command)
        elif "Subcommands:" in line:
            in_subcommands = True
        elif m := re.match(r"^        (-[a-z]+), (--[a-z]+) ", line):
            found.options.setdefault(command, []).extend(m.groups())
        elif in_subcommands and (m := re.match(r"^        ([a-z]+) ", line)):
            found.subcommands.append(m.group(1))
    # The help text names no help words; the manual and the completions do.
    found.help_words = None
    return found


def roff_word(text):
    return text.replace("\\-", "-").strip('"')


def from_manual(page):
    text = page.read_text()
    found = Listing()
    # The section's own entries, before its subsections (the backup subcommands) begin.
    commands_section = text.split("\n.SH COMMANDS\n", 1)[1].split("\n.SH ", 1)[0]
    own, _, subsections = commands_section.partition("\n.SS ")
    found.commands = re.findall(r"^\.TP\n\.B[IR]? \"?([a-z]+)", own, re.M)
    backup = subsections.split("\n.SS ", 1)[0] if subsections.startswith("Backup subcommands") else ""
    found.subcommands = re.findall(r"^\.TP\n\.B[IR]? \"?([a-z]+)", backup, re.M)
    # An option entry: ".TP", ".BR \-x ", " \-\-long", then "With any command" or "With" and
    # the command in bold.
    options_section = text.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
    for entry in options_section.split(".TP\n")[1:]:
        head, _, body = entry.partition("\n")
        words = [roff_word(w) for w in re.findall(r"\\-[\\a-z-]+", head)]
        if body.startswith("With any command"):
            found.help_words += words
        elif m := re.match(r"With\n\.BR? ([a-z]+)", body):
            found.options.setdefault(m.group(1), []).extend(words)
        else:
            found.options.setdefault("(no command named)", []).extend(words)
    return found


def from_manual_usage(page):
    """The options shown with each command in the manual's synopsis (".B orvex CMD" then
    ".RB [ ... ]") and in the heads of its command entries (".BR CMD " [" ... ]")."""
    text = page.read_text()
    synopsis = text.split("\n.SH SYNOPSIS\n", 1)[1].split("\n.SH ", 1)[0]
    commands_section = text.split("\n.SH COMMANDS\n", 1)[1].split("\n.SH ", 1)[0]
    listings = {}
    for name, pattern, within in [
        ("manual synopsis", r"^\.B orvex ([a-z]+)\n\.RB \[ (.*)$", synopsis),
        ("manual command entries", r"^\.TP\n\.BR ([a-z]+) \" \[\" (.*)$", commands_section),
    ]:
        found = Listing()
        found.options_only = True
        for command, shown in re.findall(pattern, within, re.M):
            found.options.setdefault(command, []).extend(
                roff_word(w) for w in re.findall(r"\\-[\\a-z-]+", shown))
        listings[name] = found
    return listings


def bash_offers(script, *words):
    done = subprocess.run(
        ["bash", "--norc", "--noprofile", "-c",
         'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
         '_orvex; printf "%s\\n" "${COMPREPLY[@]}"', "offers", str(script), *words],
        capture_output=True, text=True, check=True)
    return done.stdout.split()


def from_bash(script, commands):
    found = Listing()
    found.commands = bash_offers(script, "orvex", "")
    help_words = None
    for command in commands:
        offered = bash_offers(script, "orvex", command, "")
        # The words after another word: the help words and options only.
        later = bash_offers(script, "orvex", command, "x", "")
        if command == "backup":
            found.subcommands = [w for w in offered if not w.startswith("-")]
            offered = [w for w in offered if w.startswith("-")]
        words = sorted(set(offered) | set(later))
        helps = [w for w in ("-h", "--help") if w in words]
        help_words = helps if help_words is None or help_words == helps else ["(differs)"]
        rest = [w for w in words if w not in helps]
        if rest:
            found.options[command] = rest
    found.help_words = help_words or []
    return found


def from_zsh(path):
    text = path.read_text()
    found = Listing()

    def block(name, within=text):
        m = re.search(r"^\s*" + name + r"=\(\n(.*?)^\s*\)", within, re.M | re.S)
        return re.findall(r"^\s*'([a-z-]+):", m.group(1), re.M) if m else []

    found.commands = block("commands")
    found.help_words = block("help_options")
    found.subcommands = block("subcommands")
    cases = text.split("case $words[2] in", 1)[1].split("\nesac", 1)[0]
    for m in re.finditer(r"^  ([a-z]+)\)\n(.*?)^    ;;", cases, re.M | re.S):
        words = block("options", m.group(2))
        if words:
            found.options[m.group(1)] = words
    return found


def from_fish(path):
    text = path.read_text()
    found = Listing()
    found.commands = re.findall(r"-n '__orvex_at 1' -a ([a-z]+) ", text)
    found.subcommands = re.findall(r"-n '__orvex_at 2 backup' -a ([a-z]+) ", text)

    def words(flags):
        out = []
        for kind, word in re.findall(r"(?:^| )-([osl]) ([a-z]+)", flags):
            out.append(("--" if kind == "l" else "-") + word)
        return out

    for line in text.splitlines():
        if m := re.match(r"complete -c orvex -n __orvex_after_command (.*?)(?: -d |$)", line):
            found.help_words += words(m.group(1))
        elif m := re.match(r"complete -c orvex -n '__orvex_after ([a-z]+)' (.*?)(?: -d |$)", line):
            found.options.setdefault(m.group(1), []).extend(words(m.group(2)))
    return found


def compare(name, found, commands, options, help_words, subcommands):
    problems = []

    def differ(what, got, want):
        if sorted(got) != sorted(want):
            missing = sorted(set(want) - set(got))
            extra = sorted(set(got) - set(want))
            repeated = sorted({w for w in got if got.count(w) > 1})
            problems.append(f"{what}: missing {missing}, not in the table {extra}, "
                            f"repeated {repeated}")

    for command in sorted(set(options) | set(found.options)):
        differ(f"options of {command}", found.options.get(command, []), options.get(command, []))
    if not found.options_only:
        differ("commands", found.commands, commands)
        if found.help_words is not None:
            differ("help words", found.help_words, help_words)
        differ("backup subcommands", found.subcommands, subcommands)
    for problem in problems:
        print(f"{name}: {problem}")
    if not problems and found.options_only:
        print(f"{name}: the options of {len(found.options)} commands, as the table")
    elif not problems:
        print(f"{name}: {len(found.commands)} commands, their options and "
              f"{len(found.subcommands)} backup subcommands, as the table")
    return not problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--words", required=True, type=Path)
    parser.add_argument("--orvex", required=True)
    parser.add_argument("--manual", required=True, type=Path)
    parser.add_argument("--completion-dir", required=True, type=Path)
    args = parser.parse_args()

    table, help_words = read_table(args.words)
    if "help" in table or not help_words:
        print(f"the table holds help as a command word, or no help words: {table} {help_words}")
        return 1
    commands = list(table) + ["help"]
    options = {command: words for command, words in table.items() if words}
    all_options = [w for words in table.values() for w in words] + help_words
    if len(set(all_options)) != len(all_options):
        print(f"an option word stands twice in the table: {all_options}")
        return 1
    help_listing = from_help_text(args.orvex)
    # The backup subcommands have no table; the help text is their list.
    subcommands = help_listing.subcommands
    if not subcommands:
        print("help text: no backup subcommands found")
        return 1
    places = {
        "help text": help_listing,
        "manual": from_manual(args.manual),
        **from_manual_usage(args.manual),
        "bash completion": from_bash(args.completion_dir / "orvex", commands),
        "zsh completion": from_zsh(args.completion_dir / "_orvex"),
        "fish completion": from_fish(args.completion_dir / "orvex.fish"),
    }
    ok = True
    for name, found in places.items():
        ok &= compare(name, found, commands, options, help_words, subcommands)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
