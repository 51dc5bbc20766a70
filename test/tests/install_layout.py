#!/usr/bin/env python3
"""Installs this folder's rules into a temporary prefix and checks what lands where."""

import os
import subprocess
import sys
import tempfile

install_script, languages = sys.argv[1], sys.argv[2:]
with tempfile.TemporaryDirectory(prefix="test-install-") as prefix:
    subprocess.run(["cmake", "-DCMAKE_INSTALL_PREFIX=" + prefix, "-P", install_script],
                   check=True, stdout=subprocess.DEVNULL)
    expected = [("bin/test", True)] + [
        ("share/locale/%s/LC_MESSAGES/mardle.mo" % lang, False) for lang in languages]
    failed = 0
    for path, executable in expected:
        full = os.path.join(prefix, path)
        ok = os.path.isfile(full) and (not executable or os.access(full, os.X_OK))
        if not ok:
            failed += 1
            print("missing after install:", path)
    result = subprocess.run([os.path.join(prefix, "bin/test"), "--version"])
    if result.returncode != 0:
        failed += 1
        print("installed program: status", result.returncode)
    print("%d passed, %d failed" % (len(expected) + 1 - failed, failed))
    sys.exit(1 if failed else 0)
