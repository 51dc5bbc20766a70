#!/usr/bin/env python3
"""Benchmark of reading credentials.yml: `orvex backup list` (which reads the file and sends
nothing) on files of 1 and 2 MiB of each shape that costs the YAML reader more than its size,
against a plain block list of the same size (the anchor) in the same run.

Prints for every shape: the peak resident memory of the 2 MiB file (goal: under 64 MiB), the
reading time of the 2 MiB file against the anchor's, and its time at 2 MiB against its time at
1 MiB (linear: about 2). A shape orvex refuses is timed to its refusal.

    python3 bench/credentials_read/bench.py build/orvex/orvex [ROUNDS]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
HEAD = "username: alice\ntoken: tok-123\n"


def fill(prefix, piece, suffix, size):
    """prefix + piece repeated + suffix, at most `size` bytes."""
    count = (size - len(prefix) - len(suffix)) // len(piece)
    return prefix + piece * count + suffix


SHAPES = [  # name, file of about `size` bytes
    ("block list (anchor)", lambda size: fill(HEAD + "extra:\n", "- x\n", "", size)),
    ("flat flow list", lambda size: fill(HEAD + "extra: [", "a, ", "]\n", size)),
    ("small nested flow lists", lambda size: fill(HEAD + "extra: [", "[a, b], ", "]\n", size)),
    ("brackets inside a plain text", lambda size: fill(HEAD + "extra: x", "[", "\n", size)),
    ("brackets inside a quoted text", lambda size: fill(HEAD + 'extra: "', "[", '"\n', size)),
    ("brackets inside a block text", lambda size: fill(HEAD + "extra: |\n", "  [[[[[[[[\n", "", size)),
    ("nested list after an anchor and a tag", lambda size: fill(HEAD + "extra: &x !t [[", "a,", "]]\n", size)),
    ("brackets against a tag", lambda size: fill(HEAD + "extra: !t", "[", "\n", size)),
    ("nested list after a quote in a plain text", lambda size: fill(HEAD + "extra: [a'b, [", "a,", "]]\n", size)),
    ("anchored list items", lambda size: fill(HEAD + "extra:\n", "- &a x\n", "", size)),
    ("a few anchors, many aliases", lambda size: fill(HEAD + "extra:\n" + "- &a x\n" * 4000, "- *a\n", "", size)),
    ("long %TAG prefix", lambda size: fill("%TAG !e! tag:" + "e" * (size // 2) + "\n---\n" + HEAD + "extra: [",
                                           "!e!x a, ", "]\n", size)),
    ("short %TAG prefix used often", lambda size: fill("%TAG !e! tag:e,2000:\n---\n" + HEAD + "extra: [",
                                                       "!e!x a, ", "]\n", size)),
    ("lines ending in CR CR LF", lambda size: fill(HEAD + "extra:\r\r\n", "- x\r\r\n", "", size)),
]


def run_once(orvex, home):
    """(seconds, peak resident KiB, status, first line of standard error)."""
    started = time.monotonic()
    child = subprocess.Popen([orvex, "backup", "list"], env={"HOME": home, "PATH": "/usr/bin:/bin"},
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - started
    return seconds, usage.ru_maxrss, os.waitstatus_to_exitcode(status), err.decode(errors="replace").split("\n")[0]


def measure(orvex, home, text, rounds):
    path = os.path.join(home, ".config", "vantre-id", "credentials.yml")
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o600)
    runs = [run_once(orvex, home) for _ in range(rounds)]
    best = min(r[0] for r in runs)
    peak = max(r[1] for r in runs)
    return best, peak, runs[0][2], runs[0][3]


def main():
    orvex = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    home = tempfile.mkdtemp(prefix="orvex-credentials-bench-")
    try:
        os.makedirs(os.path.join(home, ".config", "vantre-id"), mode=0o700)
        anchor = {}
        print(f"{'shape':44} {'status':>6} {'peak MiB':>9} {'vs anchor':>10} {'2 MiB/1 MiB':>12}")
        worst_peak, worst_growth = 0.0, 0.0
        for name, make in SHAPES:
            small = measure(orvex, home, make(MIB), rounds)
            large = measure(orvex, home, make(2 * MIB), rounds)
            if not anchor:
                anchor = {"small": small[0], "large": large[0]}
            peak_mib = large[1] / 1024
            growth = large[0] / small[0]
            worst_peak, worst_growth = max(worst_peak, peak_mib), max(worst_growth, growth)
            print(f"{name:44} {large[2]:>6} {peak_mib:>9.1f} {large[0] / anchor['large']:>10.2f} {growth:>12.2f}"
                  + (f"   {large[3]}" if large[2] != 0 and "--verbose" in sys.argv else ""))
        print(f"worst peak: {worst_peak:.1f} MiB (goal: under 64); worst 2 MiB/1 MiB time: {worst_growth:.2f} "
              f"(linear: about 2)")
    finally:
        shutil.rmtree(home)


if __name__ == "__main__":
    main()
