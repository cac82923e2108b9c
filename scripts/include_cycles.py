#!/usr/bin/env python3
"""Cycles in the include graph of a source tree, by unit (a header and its source are one unit).

  python3 scripts/include_cycles.py [root=app] [--between DIR_A DIR_B]

Prints every strongly connected set of two or more units; with --between, only the sets that hold units of
both folders, and the include lines that close each such cycle. Exits 1 when such a set exists.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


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


def main(argv):
    args = [a for a in argv if not a.startswith('--')]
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
