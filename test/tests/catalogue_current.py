#!/usr/bin/env python3
"""The shipped template and every translation carry exactly the messages of the sources."""

import re
import subprocess
import sys
import tempfile

xgettext, po_dir, sources = sys.argv[1], sys.argv[2], sys.argv[3:]


def msgids(path):
    text = open(path, encoding="utf-8").read()
    ids = set()
    for match in re.finditer(r'^msgid ((?:".*"\n?)+)', text, re.M):
        parts = re.findall(r'"((?:[^"\\]|\\.)*)"', match.group(1))
        ids.add("".join(parts))
    ids.discard("")
    return ids


with tempfile.NamedTemporaryFile(suffix=".pot") as pot:
    subprocess.run([xgettext, "--language=C++", "--from-code=UTF-8", "--keyword=_", "--keyword=N_",
                    "--flag=syntax_error:1:c-format", "-o", pot.name] + sources, check=True,
                   stderr=subprocess.DEVNULL)
    current = msgids(pot.name)

failed = 0
languages = [l.strip() for l in open(po_dir + "/LINGUAS") if l.strip() and not l.startswith("#")]
for path in [po_dir + "/mardle.pot"] + ["%s/%s.po" % (po_dir, l) for l in languages]:
    shipped = msgids(path)
    if shipped != current:
        failed += 1
        print("%s: missing %s, stale %s" % (path, sorted(current - shipped), sorted(shipped - current)))
print("%d passed, %d failed" % (1 + len(languages) - failed, failed))
sys.exit(1 if failed else 0)
