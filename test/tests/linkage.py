#!/usr/bin/env python3
"""Fails when the program needs any shared library besides the C library and the loader."""

import re
import subprocess
import sys

ALLOWED = {"libc.so.6"}
LOADER = re.compile(r"^ld-linux[-\w.]*\.so\.\d+$")

dynamic = subprocess.run(["readelf", "--dynamic", "--wide", sys.argv[1]], check=True,
                         capture_output=True, text=True).stdout
needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
unexpected = [n for n in needed if n not in ALLOWED and not LOADER.match(n)]
print("NEEDED:", ", ".join(needed) or "(none)")
if "libc.so.6" not in needed or unexpected:
    print("unexpected dependencies:", ", ".join(unexpected) or "(libc.so.6 missing)")
    print("0 passed, 1 failed")
    sys.exit(1)
print("1 passed, 0 failed")
