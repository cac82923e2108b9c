#!/usr/bin/python3
"""Prints what the idle, signed-in program's heap holds, by the code that allocated it: a round of
bench_signed_in_memory (under a network namespace and scripts/with-test-services.sh, as the README says) with
the build's program a second time under heaptrack's preload library. When the benchmark ends that program it
is killed outright, so the trace ends with the heap as the idle program held it, not as its shutdown left it.

    python3 scripts/idle_heap.py [--build build] [--top 40] [--depth 1] [--under FRAME]

Each live allocation is counted at the deepest frame of its stack that lies in our sources (a .cpp or .h
frame), or at its innermost named library frames where none does; --depth N names N of our frames, caller
after callee. --under FRAME instead splits what lies below the innermost frame holding that text by the frames
just below it (--depth of them), e.g. --under renderMenu or --under QSslSocket. The trace stays in the folder
printed at the end for further looks (heaptrack_print --print-leaks on heaptrack.gz).
"""
import argparse
import collections
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

from link_order import bench_round

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEAPTRACK_DIRS = ('/usr/lib/heaptrack', '/usr/lib/x86_64-linux-gnu/heaptrack', '/usr/local/lib/heaptrack')
OURS = re.compile(r'\([\w.+-]+\.(cpp|h)\)$')


def heaptrack_part(name):
    for folder in HEAPTRACK_DIRS:
        for path in (os.path.join(folder, name), os.path.join(folder, 'libexec', name)):
            if os.path.exists(path):
                return path
    sys.exit(f'idle_heap: {name} not found under {", ".join(HEAPTRACK_DIRS)}: install heaptrack')


def trace(build, work):
    """Runs the round; the interpreted trace of the program's idle heap."""
    program = os.path.join(build, 'bin', 'corvane')
    raw = os.path.join(work, 'heaptrack.raw')
    wrapper = os.path.join(work, 'corvane-traced')
    # Not exec: the benchmark's end (SIGTERM) reaches this shell, which kills the program before its shutdown
    # frees what the idle program held. heaptrack's library keeps the warm start's child out of the trace.
    with open(wrapper, 'w') as f:
        f.write('#!/bin/bash\n'
                f'LD_PRELOAD={heaptrack_part("libheaptrack_preload.so")} DUMP_HEAPTRACK_OUTPUT={raw} {program} "$@" &\n'
                'child=$!\n'
                "trap 'kill -9 $child' TERM\n"
                'wait $child; wait $child\n')
    os.chmod(wrapper, 0o755)
    bench_round(build, wrapper, 'idle_heap')
    if not os.path.exists(raw) or os.path.getsize(raw) == 0:
        sys.exit('idle_heap: the traced program wrote no trace')
    interpreted = os.path.join(work, 'heaptrack.gz')
    with open(raw, 'rb') as source, gzip.open(interpreted, 'wb') as sink:
        out = subprocess.run([heaptrack_part('heaptrack_interpret')], stdin=source, capture_output=True, check=True)
        sink.write(out.stdout)
    stacks = os.path.join(work, 'live.stacks')
    subprocess.run(['heaptrack_print', '-f', interpreted, '--print-leaks', '0', '--print-peaks', '0',
                    '--print-allocators', '0', '--print-temporary', '0',
                    '-F', stacks, '--flamegraph-cost-type', 'leaked'], check=True, capture_output=True)
    return stacks


def live(stacks):
    """(frames outermost first, live bytes) for each stack of the trace."""
    with open(stacks) as f:
        for line in f:
            stack, _, cost = line.rstrip('\n').rpartition(' ')
            yield [frame for frame in stack.split(';') if frame], int(cost)


def short(frame):
    return frame.split(' (')[0][:80]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(TOP, 'build'))
    parser.add_argument('--top', type=int, default=40)
    parser.add_argument('--depth', type=int, default=1)
    parser.add_argument('--under')
    parser.add_argument('--stacks', help='a live.stacks from an earlier run instead of a new round')
    args = parser.parse_args()
    if not shutil.which('heaptrack_print'):
        sys.exit('idle_heap: heaptrack_print not found: install heaptrack')
    if args.stacks:
        stacks, work = args.stacks, os.path.dirname(os.path.abspath(args.stacks))
    else:
        build = os.path.abspath(args.build)
        for path in ('corvane', 'bench_signed_in_memory'):
            if not os.path.exists(os.path.join(build, 'bin', path)):
                sys.exit(f'idle_heap: {path} is missing in {build}/bin: build the default preset first')
        work = tempfile.mkdtemp(prefix='corvane-idle-heap-')
        stacks = trace(build, work)

    by = collections.Counter()
    total = 0
    for frames, cost in live(stacks):
        total += cost
        if args.under:
            held = [i for i, frame in enumerate(frames) if args.under in frame]
            if not held:
                continue
            below = [short(f) for f in frames[held[-1] + 1:] if not f.startswith('0x')]
            by[' <- '.join(reversed(below[:args.depth])) or '(itself)'] += cost
            continue
        ours = [short(f) for f in frames if OURS.search(f)]
        if ours:
            by[' <- '.join(reversed(ours[-args.depth:]))] += cost
        else:
            named = [short(f) for f in frames if not f.startswith('0x')]
            by['(library) ' + ' <- '.join(reversed(named[-2:]))] += cost
    print(f'live heap of the idle program: {total / 1024:.1f} KB'
          + (f'; {sum(by.values()) / 1024:.1f} KB of it under "{args.under}"' if args.under else ''))
    for key, cost in by.most_common(args.top):
        print(f'{cost / 1024:9.1f} KB  {key}')
    print(f'trace: {work}')


if __name__ == '__main__':
    main()
