#!/usr/bin/env python3
"""The layer check of scripts/include_cycles.py on a copy of app/ with one include planted or taken away.

  python3 tests/include_order.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
SCRIPT = os.path.join(SOURCE, 'scripts', 'include_cycles.py')


def add_line(root, path, line):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    text = '#pragma once\n'
    if os.path.exists(full):
        with open(full, encoding='utf-8') as f:
            text = f.read()
    with open(full, 'w', encoding='utf-8') as f:
        f.write(text + line + '\n')


def drop_line(root, path, line):
    full = os.path.join(root, path)
    with open(full, encoding='utf-8') as f:
        text = f.read()
    assert line in text, (path, line)
    with open(full, 'w', encoding='utf-8') as f:
        f.write(text.replace(line + '\n', ''))


class LayerOrder(unittest.TestCase):
    # (case, changes to the copy: (add|drop, file, line), exit code, a line the check must print,
    #  climbs the run takes as known)
    CASES = [
        ('the tree as it is', [], 0, 'layer order holds'),
        ('the foundation includes the signed-in state',
         [('add', 'core/json_util.h', '#include "globals/globals.h"')], 1,
         'climbs the layer order: core/json_util.h -> globals/globals.h'),
        ('a toolkit includes a model',
         [('add', 'ui/snack_bar.cpp', '#include "models/user/session_model.h"')], 1,
         'climbs the layer order: ui/snack_bar.cpp -> models/user/session_model.h'),
        ('a screen includes the hub, by a relative path',
         [('add', 'widgets/hub_pages.h', '#include "../home/home_pages.h"')], 1,
         'climbs the layer order: widgets/hub_pages.h -> home/home_pages.h'),
        ('a folder the order does not place',
         [('add', 'extras/thing.h', '#include "core/json_util.h"')], 1,
         'folder extras/ has no place in the layer order'),
        ('a record includes a model',
         [('add', 'records/mycart_model.h', '#include "models/user/session_model.h"')], 1,
         'climbs the layer order: records/mycart_model.h -> models/user/session_model.h'),
        ('a known climb that is gone from the code', [], 1,
         'known climb no longer in the code, take it off KNOWN_CLIMBS: globals/wssclient.cpp -> models/callkeep/call_model.h',
         [('globals/wssclient.cpp', 'models/callkeep/call_model.h')]),
        ('a known climb still in the code',
         [('add', 'globals/wssclient.cpp', '#include "models/callkeep/call_model.h"')], 0, 'layer order holds (1 known climbs)',
         [('globals/wssclient.cpp', 'models/callkeep/call_model.h')]),
        ('includes down the order and inside a layer',
         [('add', 'home/home_pages.cpp', '#include "core/json_util.h"'),
          ('add', 'models/user/session_model.cpp', '#include "models/sip/sip_model.h"'),
          ('add', 'kit/theme/kit_colors.h', '#include "ui/theme.h"')], 0, 'layer order holds'),
    ]

    def test_cases(self):
        for name, changes, code, expected, *known in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                root = os.path.join(tmp, 'app')
                shutil.copytree(os.path.join(SOURCE, 'app'), root,
                                ignore=shutil.ignore_patterns('*.png', '*.svg', '*.wav', '*.mp3', '*.ttf'))
                for kind, path, line in changes:
                    self.assertTrue(kind == 'add' or os.path.exists(os.path.join(root, path)), path)
                    (add_line if kind == 'add' else drop_line)(root, path, line)
                climbs = [arg for pair in (known[0] if known else []) for arg in ('--known-climb',) + pair]
                run = subprocess.run([sys.executable, SCRIPT, root, '--layers'] + climbs, capture_output=True, text=True)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                self.assertIn(expected, run.stdout)


if __name__ == '__main__':
    unittest.main()
