#!/usr/bin/env python3
"""The include check: the real tree passes, and an include the CMake does not declare fails."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
CHECK = os.path.join(REPO, "scripts", "check-includes")
CORE_SRC = os.path.join(REPO, "core", "src")


def run_check(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class RealTree(unittest.TestCase):
    def test_every_core_include_is_declared(self):
        code, out = run_check(CORE_SRC)
        self.assertEqual((code, out), (0, ""))

    def test_an_added_undeclared_include_fails(self):
        # text/ declares no module dependency; one added include of json/ must be caught.
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "src")
            shutil.copytree(CORE_SRC, root)
            path = os.path.join(root, "text", "utf8.cpp")
            with open(path) as f:
                text = f.read()
            write(path, '#include "json/json_value.h"\n' + text)
            code, out = run_check(root)
            self.assertEqual(code, 1)
            self.assertEqual(out, "text/utf8.cpp: includes json/ but text does not declare DEPS json\n")


class SmallTrees(unittest.TestCase):
    def check_tree(self, files):
        with tempfile.TemporaryDirectory() as tmp:
            for name, text in files.items():
                write(os.path.join(tmp, name), text)
            return run_check(tmp)

    def test_cases(self):
        base = {"a/CMakeLists.txt": "brenmar_module(a)\n", "a/a.h": "#pragma once\n"}
        cases = [
            ("declared in DEPS", {"b/CMakeLists.txt": "brenmar_module(b DEPS a)\n", "b/b.cpp": '#include "a/a.h"\n'},
             0, ""),
            ("own folder and system headers", {"b/CMakeLists.txt": "brenmar_module(b)\n",
                                               "b/b.cpp": '#include "b/b.h"\n#include <a/a.h>\n'}, 0, ""),
            ("listed only under LIBS", {"b/CMakeLists.txt": "brenmar_module(b LIBS a)\n", "b/b.h": '#include "a/a.h"\n'},
             1, "b/b.h: includes a/ but b does not declare DEPS a\n"),
            ("named in a comment only", {"b/CMakeLists.txt": "brenmar_module(b # DEPS a\n)\n",
                                         "b/b.h": '  #  include "a/a.h"\n'},
             1, "b/b.h: includes a/ but b does not declare DEPS a\n"),
            ("multi-line call", {"b/CMakeLists.txt": "brenmar_module(b\n  DEPS c\n       a\n  LIBS z)\n",
                                 "b/b.h": '#include "a/a.h"\n'}, 0, ""),
            ("folder that is no module", {"b/CMakeLists.txt": "brenmar_module(b)\n", "b/b.h": '#include "gen/x.h"\n'},
             0, ""),
            ("module named apart from its folder", {"b/CMakeLists.txt": "brenmar_module(c)\n"},
             1, "b/CMakeLists.txt: module is named c, not after its folder\n"),
        ]
        for name, extra, code, out in cases:
            with self.subTest(name):
                self.assertEqual(self.check_tree({**base, **extra}), (code, out))

    def test_missing_root_is_an_error(self):
        with tempfile.TemporaryDirectory() as tmp:
            self.assertEqual(run_check(os.path.join(tmp, "none"))[0], 2)


if __name__ == "__main__":
    unittest.main()
