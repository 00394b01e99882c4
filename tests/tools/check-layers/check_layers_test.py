#!/usr/bin/env python3
"""Tests of tools/check-layers over small engine trees written here."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tools',
                     'check-layers')

README = textwrap.dedent('''\
    # A small engine

    ```layers
    low
    middle
    left right
    top
    ```
    ''')


class CheckLayers(unittest.TestCase):
    def tree(self, files, readme=README):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        engine = os.path.join(folder.name, 'bookengine')
        os.makedirs(engine)
        if readme is not None:
            with open(os.path.join(engine, 'README.md'), 'w') as f:
                f.write(readme)
        for path, text in files.items():
            full = os.path.join(engine, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
        return engine

    def run_check(self, engine):
        done = subprocess.run([sys.executable, CHECK, engine], capture_output=True, text=True)
        return done.returncode, done.stderr

    def test_includes_downward_and_within_a_folder_pass(self):
        engine = self.tree({
            'low/A.h': '#pragma once\n#include <cstdint>\n#include "platform/file/File.h"\n',
            'middle/B.h': '#include "bookengine/low/A.h"\n#include "bookengine/middle/C.h"\n',
            'left/L.cpp': '#include "bookengine/middle/B.h"\n#include "bookengine/low/A.h"\n',
            'top/T.cpp': '#include "bookengine/left/L.h"\n#include "bookengine/right/R.h"\n',
        })
        self.assertEqual(self.run_check(engine), (0, ''))

    def test_each_fault_is_named_by_file_and_line(self):
        cases = [
            ('low/A.cpp', '// one\n#include "bookengine/middle/B.h"\n',
             'bookengine/low/A.cpp:2: includes bookengine/middle/B.h: middle is above low'),
            ('left/L.h', '#include "bookengine/right/R.h"\n',
             'bookengine/left/L.h:1: includes bookengine/right/R.h: right and left are siblings'),
            ('middle/B.cpp', '#include "bookengine/nowhere/X.h"\n',
             'bookengine/middle/B.cpp:1: includes bookengine/nowhere/X.h, a folder outside'),
            ('middle/B.cpp', '#include "app/services/Utils.h"\n',
             'bookengine/middle/B.cpp:1: includes app/services/Utils.h, outside the engine'),
            ('middle/B.cpp', '#include "B.h"\n',
             'bookengine/middle/B.cpp:1: includes "B.h"; engine headers are included by their'),
            ('stray/S.cpp', '\n', 'bookengine/stray/S.cpp: the folder is not in the layer order'),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path, expected=expected):
                status, errors = self.run_check(self.tree({path: text}))
                self.assertEqual(status, 1)
                self.assertIn(expected, errors)

    def test_forward_declarations_of_visible_or_foreign_classes_pass(self):
        engine = self.tree({
            'low/A.h': 'class Low { int x; };\n',
            'middle/B.h': textwrap.dedent('''\
                class Low;            // a lower layer's class
                class Middle;
                class Middle final : public Low {};
                class QWidget;        // no engine folder defines it
                class Upper;          // top defines Q::Upper, another class
                namespace Q { struct Named; class Other; }
                class Holder {
                    class Top;        // a member class, not the namespace's
                    friend class Top;
                };
                void f() { struct Top; }
                namespace { class Top; }
                const char* text = "class Top;";
                /* class Top; */
                '''),
            'middle/Q.h': 'namespace Q { struct Named {}; class Other {}; }\n',
            'top/T.h': textwrap.dedent('''\
                class Top {};
                namespace Q { class Upper { }; }
                namespace { class Hidden {}; }
                class Low {};          // defined again above: the lower one counts
                '''),
            'left/L.h': 'namespace { class Hidden; }\n',
        })
        self.assertEqual(self.run_check(engine), (0, ''))

    def test_forward_declarations_of_higher_or_sibling_classes_fail(self):
        files = {
            'low/A.h': textwrap.dedent('''\
                #pragma once
                class Top;
                namespace N {
                template <class T> struct Tree;
                }
                struct Both;
                '''),
            'left/L.h': 'class Right;\n',
            'right/R.h': 'class Right : public Base { };\nstruct Both {};\n',
            'top/T.h': textwrap.dedent('''\
                class Top {
                    void f() {}
                };
                namespace N { template <class T> struct Tree { T value; }; }
                struct Both {};
                '''),
        }
        status, errors = self.run_check(self.tree(files))
        self.assertEqual(status, 1)
        for expected in [
            'bookengine/low/A.h:2: declares Top, which only top defines: top is above low',
            'bookengine/low/A.h:4: declares N::Tree, which only top defines: top is above low',
            'bookengine/low/A.h:6: declares Both, which only right and top defines: right and '
            'top are above low',
            'bookengine/left/L.h:1: declares Right, which only right defines: right and left '
            'are siblings',
        ]:
            with self.subTest(expected=expected):
                self.assertIn(expected, errors)
        self.assertEqual(errors.count('declares'), 4)

    def test_a_readme_without_the_order_is_refused(self):
        status, errors = self.run_check(self.tree({'low/A.h': '\n'}, readme='# No order\n'))
        self.assertEqual(status, 2)
        self.assertIn('has no ```layers block', errors)

    def test_the_tree_itself_keeps_its_order(self):
        engine = os.path.join(os.path.dirname(CHECK), '..', 'bookengine')
        self.assertEqual(self.run_check(engine), (0, ''))


if __name__ == '__main__':
    unittest.main()
