#!/usr/bin/env python3
"""Prints the test classes of a unittest file, one a line: the classes at its top level that
define a test method (a method whose name begins with "test") themselves. Read at configure time
by vantre_python_tests (python_tests.cmake)."""
import ast
import sys

tree = ast.parse(open(sys.argv[1], encoding="utf-8").read(), sys.argv[1])
for node in tree.body:
    if isinstance(node, ast.ClassDef) and any(
        isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)) and item.name.startswith("test")
        for item in node.body
    ):
        print(node.name)
