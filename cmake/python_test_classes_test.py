#!/usr/bin/env python3
"""python_test_classes.py on small suites: which classes become tests.

    python_test_classes_test.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "python_test_classes.py")

COMMON = '''
import unittest
class Case(unittest.TestCase):
    def setUp(self): pass
class Shared(Case):
    def test_shared(self): pass
'''


class Classes(unittest.TestCase):
    def classes(self, suite, **others):
        with tempfile.TemporaryDirectory() as folder:
            for name, text in {"suite": suite, **others}.items():
                with open(os.path.join(folder, name + ".py"), "w") as f:
                    f.write(text)
            done = subprocess.run([sys.executable, SCRIPT, os.path.join(folder, "suite.py")],
                                  capture_output=True, text=True, check=True)
            return done.stdout.split()

    def test_which_classes_are_tests(self):
        cases = [
            ("own test methods", COMMON + "class Own(Case):\n    def test_a(self): pass\n",
             {}, ["Shared", "Own"]),
            ("a base without tests is none", COMMON, {}, ["Shared"]),
            ("tests inherited in the file", COMMON + "class AsUser(Shared):\n    user = 'nobody'\n",
             {}, ["Shared", "AsUser"]),
            ("tests inherited through two classes",
             COMMON + "class A(Shared):\n    pass\nclass B(A):\n    pass\n", {}, ["Shared", "A", "B"]),
            ("tests inherited from a suite beside it",
             "from common import Shared\nclass AsUser(Shared):\n    user = 'nobody'\n",
             {"common": COMMON}, ["AsUser"]),
            ("a base beside it without tests",
             "from common import Case\nclass None_(Case):\n    pass\n", {"common": COMMON}, []),
            ("a base from elsewhere", "import unittest\nclass X(unittest.TestCase):\n    pass\n", {}, []),
        ]
        for what, suite, others, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.classes(suite, **others), expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
