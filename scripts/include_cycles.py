#!/usr/bin/env python3
"""Cycles in the include graph of a source tree, by unit (a header and its source are one unit), and the
layer order of app/'s folders.

  python3 scripts/include_cycles.py [root=app] [--between DIR_A DIR_B]
  python3 scripts/include_cycles.py [root=app] --layers [--known-climb FILE INCLUDED]...

Prints every strongly connected set of two or more units; with --between, only the sets that hold units of
both folders, and the include lines that close each such cycle. Exits 1 when such a set exists.

With --layers, every include must stay in its folder's layer or go down (LAYERS, bottom first): an include
that climbs, or a top folder the order does not place, is printed and exits 1. The few climbs still in the
code are listed in KNOWN_CLIMBS, each with why it is there; one that is gone from the code is reported too,
so the list only shrinks. --known-climb adds a pair to that list for one run (the check's own test uses it).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# The layers of app/, bottom first. A folder includes its own layer and the layers below it, never above.
LAYERS = [
    ('core',),                      # json, bus and bus actions, async, net, redact, console, logger, settings
    ('records',),                   # plain value records read from replies: chat rows, hotels, the cart, channels
    ('sip', 'utils'),               # the SIP user agent (pure protocol), small utilities
    ('ui',),                        # the toolkit every screen uses
    ('kit',),                       # the UI kit, built on ui/
    ('globals',),                   # the signed-in state and its teardown
    ('models', 'services', 'helper'),  # the domain with its node requests, the push service, AES/accounts
    ('widgets', 'booking'),         # the screens
    ('home', 'bootstrap'),          # the hub, its dispatcher and page factory; start-up
]

# Climbing includes that are still in the code: known debt, each with why it is there and each to go.
# (including file, included file). Empty: the order holds everywhere.
KNOWN_CLIMBS = set()


def units(root):
    graph, lines = {}, {}
    for folder, _, files in os.walk(root):
        for name in files:
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(folder, name)
            unit = os.path.relpath(os.path.splitext(path)[0], root)
            graph.setdefault(unit, set())
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                candidate = os.path.splitext(target)[0]
                if not os.path.exists(os.path.join(root, target)):
                    local = os.path.normpath(os.path.join(os.path.relpath(folder, root), target))
                    if not os.path.exists(os.path.join(root, local)):
                        continue
                    candidate = os.path.splitext(local)[0]
                if candidate != unit:
                    graph[unit].add(candidate)
                    lines.setdefault((unit, candidate), []).append(os.path.relpath(path, root))
    return graph, lines


def strongly_connected(graph):
    index, low, stack, on, out, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                out.append(sorted(part))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def layer_of(path):
    top = path.split('/', 1)[0] if '/' in path else ''
    for rank, folders in enumerate(LAYERS):
        if top in folders:
            return rank
    return None


def includes(root):
    """(including file, included file) for every include that names a file of the tree, paths under root."""
    out = []
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(folder, name)
            here = os.path.relpath(path, root)
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if not os.path.exists(os.path.join(root, target)):
                    target = os.path.normpath(os.path.join(os.path.dirname(here), target))
                    if not os.path.exists(os.path.join(root, target)):
                        continue
                out.append((here, target))
    return out


def check_layers(root, known=frozenset()):
    known = KNOWN_CLIMBS | set(known)
    failures, seen = 0, set()
    unplaced = set()
    for here, target in includes(root):
        a, b = layer_of(here), layer_of(target)
        for path, rank in ((here, a), (target, b)):
            if rank is None and '/' in path and path.split('/', 1)[0] not in unplaced:
                unplaced.add(path.split('/', 1)[0])
                print('folder %s/ has no place in the layer order (%s)' % (path.split('/', 1)[0], path))
                failures += 1
        if a is None or b is None or b <= a:
            continue
        if (here, target) in known:
            seen.add((here, target))
            continue
        print('climbs the layer order: %s -> %s  (%s/ is below %s/)' % (here, target, here.split('/', 1)[0],
                                                                       target.split('/', 1)[0]))
        failures += 1
    for here, target in sorted(known - seen):
        print('known climb no longer in the code, take it off KNOWN_CLIMBS: %s -> %s' % (here, target))
        failures += 1
    if not failures:
        print('layer order holds (%d known climbs)' % len(seen))
    return 1 if failures else 0


def main(argv):
    known = set()
    while '--known-climb' in argv:
        i = argv.index('--known-climb')
        known.add((argv[i + 1], argv[i + 2]))
        argv = argv[:i] + argv[i + 3:]
    args = [a for a in argv if not a.startswith('--')]
    if '--layers' in argv:
        return check_layers(args[0] if args else 'app', known)
    between = None
    if '--between' in argv:
        i = argv.index('--between')
        between = (argv[i + 1].rstrip('/') + '/', argv[i + 2].rstrip('/') + '/')
        args = [a for a in argv[:i] if not a.startswith('--')]
    root = args[0] if args else 'app'
    graph, lines = units(root)
    found = 0
    for part in strongly_connected(graph):
        if between and not (any(u.startswith(between[0]) for u in part) and any(u.startswith(between[1]) for u in part)):
            continue
        found += 1
        print('cycle of %d units: %s' % (len(part), ' '.join(part)))
        if between:
            members = set(part)
            for (a, b), where in sorted(lines.items()):
                if a in members and b in members and (a.startswith(between[0]) != b.startswith(between[0])) \
                        and (a.startswith(between[0]) or a.startswith(between[1])) \
                        and (b.startswith(between[0]) or b.startswith(between[1])):
                    print('   %s -> %s  (%s)' % (a, b, ', '.join(sorted(set(where)))))
    if not found:
        print('no cycle' + (' between %s and %s' % between if between else ''))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
