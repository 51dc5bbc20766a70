"""Writes the help text of orvex as a C string for the benchmark's anchors.

usage: help_bytes.py ORVEX OUTPUT
"""
import subprocess
import sys

data = subprocess.run([sys.argv[1], "help"], stdout=subprocess.PIPE, check=True).stdout
literal = "".join("\\x%02x" % b for b in data)
with open(sys.argv[2], "w") as out:
    out.write('const char HELP[] = "%s";\n' % literal)
