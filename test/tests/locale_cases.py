#!/usr/bin/env python3
"""The program in real locales: German with its catalogue, and GB18030.

The locales are compiled with localedef into a temporary directory and found through LOCPATH.
The catalogue is made visible at /usr/share/locale only inside a private mount namespace, so
nothing on the machine changes.

usage: locale_cases.py PROGRAM catalogue MO_ROOT   (MO_ROOT/<lang>/LC_MESSAGES/mardle.mo)
       locale_cases.py PROGRAM gb18030
Exits 77 (skipped) when a locale cannot be built or a mount namespace cannot be made.
"""

import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# The words, the locale, and the expected status and standard error.
GERMAN = [
    (["a", "b"], 2, "test: fehlendes Argument nach „b“\n"),
    (["a", "x“y", "c"], 2, "test: „x\\“y“: zweistelliger Operator erwartet\n"),
    (["a", "it's", "c"], 2, "test: „it's“: zweistelliger Operator erwartet\n"),
    (["(", "a", "b", "c", "d", "e"], 2, "test: „)“ erwartet, „b“ gefunden\n"),
    (["1", "-eq", "x"], 2, "test: ungültige Ganzzahl „x“\n"),
    (["a", "-nt", "-l", "b"], 2, "test: -nt erlaubt kein -l\n"),
    (["x", "-a", "x"], 0, ""),
]

# Without a catalogue (or in the C locale) the texts and marks are the built-in ones.
UNTRANSLATED = [
    ("de_DE.UTF-8", ["a", "b"], 2, "test: missing argument after ‘b’\n"),
    ("C", ["a", "b"], 2, "test: missing argument after 'b'\n"),
]

GB_LEFT, GB_RIGHT = b"\xa1\xae", b"\xa1\xaf"
ZHONG = "中".encode("gb18030")
GB18030 = [
    (["a", "b"], 2, b"test: missing argument after " + GB_LEFT + b"b" + GB_RIGHT + b"\n"),
    (["a", ZHONG, "c"], 2, b"test: " + GB_LEFT + ZHONG + GB_RIGHT + b": binary operator expected\n"),
    (["a", b"x" + GB_RIGHT + b"y", "c"], 2,
     b"test: " + GB_LEFT + b"x\\" + GB_RIGHT + b"y" + GB_RIGHT + b": binary operator expected\n"),
    (["a", b"\xff", "c"], 2, b"test: " + GB_LEFT + b"\\377" + GB_RIGHT + b": binary operator expected\n"),
]


def build_locale(directory, source, charmap, name):
    result = subprocess.run(["localedef", "-i", source, "-f", charmap,
                             os.path.join(directory, name)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if not os.path.isdir(os.path.join(directory, name)):
        print("skipped: localedef %s.%s failed: %s" % (source, charmap, result.stderr.decode()))
        sys.exit(SKIP)


def run(program, words, env, catalogue_root=None):
    command = ["test"] + words
    executable = program
    if catalogue_root is not None:
        # unshare makes the new namespace's mounts private; the bind mount dies with it.
        command = ["unshare", "--mount", "--", "bash", "-c",
                   'mount --bind "$1" /usr/share/locale && exec -a test "${@:2}"', "bash",
                   catalogue_root, program] + words
        executable = None
    return subprocess.run(command, executable=executable, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def check(label, words, status, expected, result):
    expected = expected if isinstance(expected, bytes) else expected.encode("utf-8")
    if result.returncode == status and result.stderr == expected:
        return 0
    print("FAIL %s %r\n  expected status %d, stderr %r\n  got      status %d, stderr %r"
          % (label, words, status, expected, result.returncode, result.stderr))
    return 1


def main():
    program, mode = os.path.abspath(sys.argv[1]), sys.argv[2]
    failed = count = 0
    with tempfile.TemporaryDirectory(prefix="test-locales-") as d:
        locales = os.path.join(d, "locales")
        os.mkdir(locales)
        base_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LOCPATH": locales}
        if mode == "catalogue":
            if os.geteuid() != 0 or shutil.which("unshare") is None:
                print("skipped: a private mount namespace needs root and unshare")
                sys.exit(SKIP)
            probe = subprocess.run(["unshare", "--mount", "true"], stderr=subprocess.DEVNULL)
            if probe.returncode != 0:
                print("skipped: unshare --mount is refused here")
                sys.exit(SKIP)
            build_locale(locales, "de_DE", "UTF-8", "de_DE.UTF-8")
            translated = os.path.join(d, "translated")
            shutil.copytree(sys.argv[3], translated)
            empty = os.path.join(d, "empty")
            os.mkdir(empty)
            env = dict(base_env, LC_ALL="de_DE.UTF-8")
            for words, status, expected in GERMAN:
                count += 1
                failed += check("de_DE.UTF-8", words, status, expected,
                                run(program, words, env, translated))
            for locale, words, status, expected in UNTRANSLATED:
                count += 1
                failed += check(locale + " without catalogue", words, status, expected,
                                run(program, words, dict(base_env, LC_ALL=locale), empty))
            # The catalogue is there, but the C locale does not look at it.
            count += 1
            failed += check("C with catalogue", ["a", "b"], 2,
                            "test: missing argument after 'b'\n",
                            run(program, ["a", "b"], dict(base_env, LC_ALL="C"), translated))
        elif mode == "gb18030":
            build_locale(locales, "zh_CN", "GB18030", "zh_CN.GB18030")
            env = dict(base_env, LC_ALL="zh_CN.GB18030")
            for words, status, expected in GB18030:
                count += 1
                failed += check("zh_CN.GB18030", words, status, expected, run(program, words, env))
            # A locale that does not exist is no error: the program runs in the C locale.
            count += 1
            failed += check("unknown locale", ["a", "b"], 2, "test: missing argument after 'b'\n",
                            run(program, ["a", "b"], dict(base_env, LC_ALL="xx_YY.UTF-8")))
        else:
            sys.exit("unknown mode " + mode)
    print("%d passed, %d failed" % (count - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
