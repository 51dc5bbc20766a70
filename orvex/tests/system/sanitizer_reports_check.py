#!/usr/bin/env python3
"""sanitizer_reports.sh over a sanitized probe: a report fails the run whatever the command's
status, in folders whose paths have blanks, commas and colons too; a clean run keeps the
command's status.

usage: sanitizer_reports_check.py WRAPPER PROBE SCRATCH
"""

import os
import shutil
import subprocess
import sys


def main():
    wrapper, probe, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    out_of_bounds = [probe, "3"]
    hidden = ["sh", "-c", '"$0" 3; exit 0', probe]  # a run whose status nobody reads
    cases = [
        # folder, command, status, a report shown
        ("plain", [probe, "1"], 0, False),
        ("plain", ["sh", "-c", "exit 77"], 77, False),
        ("plain", out_of_bounds, 1, True),
        ("plain", hidden, 1, True),
        ("a b,c:d", [probe, "1"], 0, False),
        ("a b,c:d", out_of_bounds, 1, True),
        ("a b,c:d", hidden, 1, True),
        ("x 'y'", hidden, 1, True),
    ]
    failures = 0
    for folder, command, status, reported in cases:
        target = os.path.join(scratch, folder, "reports")
        done = subprocess.run(["sh", wrapper, target] + command, stdin=subprocess.DEVNULL,
                              capture_output=True)
        text = (done.stdout + done.stderr).decode(errors="replace")
        shown = "==== " + target + "/report." in text and "out of bounds" in text
        if done.returncode != status or shown != reported:
            failures += 1
            print("FAIL %r %r: expected status %d, report shown %s; got %d, %s\n%s"
                  % (folder, command[1:], status, reported, done.returncode, shown, text))

    # A path that the runtime's options cannot hold is refused before anything runs.
    target = os.path.join(scratch, 'q"uote', "reports")
    marker = os.path.join(scratch, "ran")
    done = subprocess.run(["sh", wrapper, target, "touch", marker], stdin=subprocess.DEVNULL,
                          capture_output=True)
    if done.returncode != 2 or os.path.exists(marker) or os.path.exists(target) \
            or b"double quote" not in done.stderr:
        failures += 1
        print("FAIL a folder with a double quote: status %d, ran %s, stderr %r"
              % (done.returncode, os.path.exists(marker), done.stderr))

    shutil.rmtree(scratch, ignore_errors=True)
    print("%d cases, %d failed" % (len(cases) + 1, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
