#!/usr/bin/env python3
"""The configure-time check that every C and C++ source is compiled, on a small project of its
own: which files stop configure.

    source_check_test.py CMAKE
"""
import os
import subprocess
import sys
import tempfile
import unittest

CMAKE = "cmake"
CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "source_check.cmake")

PROJECT = f"""cmake_minimum_required(VERSION 3.20)
project(fixture C)
include({CHECK})
add_executable(app app.c)
vantre_check_sources_compiled()
"""


class SourceCheck(unittest.TestCase):
    def configure(self, files):
        """Configures the fixture with `files` (path -> text) beside its own; the exit status
        and what cmake printed."""
        with tempfile.TemporaryDirectory() as tree:
            for path, text in {"CMakeLists.txt": PROJECT, "app.c": "int main(void) { return 0; }\n",
                               **files}.items():
                os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
                with open(os.path.join(tree, path), "w") as f:
                    f.write(text)
            done = subprocess.run([CMAKE, "-S", tree, "-B", os.path.join(tree, "build")],
                                  capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    def test_which_sources_stop_configure(self):
        cases = [
            ("every source compiled", {}, None),
            ("a source nothing compiles", {"lib/forgotten.c": "int x;\n"}, "lib/forgotten.c"),
            ("a C++ source nothing compiles", {"tests/forgotten.cpp": "int x;\n"}, "tests/forgotten.cpp"),
            # Another build tree in the source tree, whatever its name (a package build's
            # obj-<triplet>, an out/): its generated sources are that build's.
            ("another build tree's sources", {"obj-x86_64-linux-gnu/CMakeCache.txt": "",
                                              "obj-x86_64-linux-gnu/CMakeFiles/CompilerIdC/id.c": "int x;\n"},
             None),
            ("a folder merely named like a build", {"out/forgotten.c": "int x;\n"}, "out/forgotten.c"),
        ]
        for what, files, named in cases:
            with self.subTest(what):
                status, printed = self.configure(files)
                if named is None:
                    self.assertEqual(status, 0, printed)
                else:
                    self.assertNotEqual(status, 0, printed)
                    self.assertIn(named, printed)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        CMAKE = sys.argv.pop(1)
    unittest.main(verbosity=2)
