#!/usr/bin/env python3
"""Prints the test classes of a unittest file, one a line: the classes at its top level that
have a test method (a method whose name begins with "test"), of their own or from a base class
of that file or of a suite beside it that the file imports the base from ("from suite import
Base"). Read at configure time by vantre_python_tests (python_tests.cmake)."""
import ast
import os
import sys


def read(path):
    """The top-level classes of a file (name -> node) and the names it imports from files
    beside it (name -> that file's path)."""
    tree = ast.parse(open(path, encoding="utf-8").read(), path)
    classes, imported = {}, {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            classes[node.name] = node
        elif isinstance(node, ast.ImportFrom) and node.module and not node.level:
            beside = os.path.join(os.path.dirname(path), node.module.replace(".", "/") + ".py")
            if os.path.isfile(beside):
                for alias in node.names:
                    imported[alias.asname or alias.name] = (beside, alias.name)
    return classes, imported


files = {}


def has_tests(path, name, seen=()):
    if (path, name) in seen:
        return False
    if path not in files:
        files[path] = read(path)
    classes, imported = files[path]
    if name in imported and name not in classes:
        return has_tests(*imported[name], seen + ((path, name),))
    node = classes.get(name)
    if node is None:
        return False
    if any(isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)) and item.name.startswith("test")
           for item in node.body):
        return True
    return any(isinstance(base, ast.Name) and has_tests(path, base.id, seen + ((path, name),))
               for base in node.bases)


suite = os.path.abspath(sys.argv[1])
for name in read(suite)[0]:
    if has_tests(suite, name):
        print(name)
