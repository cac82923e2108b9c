#!/usr/bin/python3
"""Writes app/link_order.txt: the app library's functions that the program runs from its start to an idle,
signed-in program, in the order it first runs them. The link lays them first (app/CMakeLists.txt), so those
pages lie together instead of scattered over the library's code, where each one drags up to 64 KB of its
neighbours into memory.

    python3 scripts/link_order.py [--build build] [--runs 3] [--merge]

Each run is a round of bench_signed_in_memory, under a network namespace and scripts/with-test-services.sh as
the README says, with the build's program a second time under scripts/page_touch.c (an audit library that
records every entry into one of the library's code pages); the functions entered make the list, in the order
they were first entered, and the library is relinked with it. A call within a page is not seen, so the later
runs profile the layout the run before made, where such a callee lies elsewhere, and keep what the earlier
runs found. Run it in a tree built with the default preset. The build only reads the list to order the code:
a list made before later changes still links, with the new functions laid out after it.
"""
import argparse
import os
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def text_symbols(library):
    """(address, size, name) of every function in the library's symbol table, by address."""
    out = subprocess.run(['nm', '--defined-only', '--print-size', '--no-demangle', library],
                         check=True, capture_output=True, text=True).stdout
    symbols = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) != 4 or fields[2] not in 'tTwWi':
            continue
        size = int(fields[1], 16)
        if size:
            symbols.append((int(fields[0], 16), size, fields[3]))
    symbols.sort()
    return symbols


def functions_run(addresses, symbols):
    """The names of the functions holding the given addresses, in the order first seen, each name once."""
    import bisect
    starts = [s[0] for s in symbols]
    seen, order = set(), []
    for address in addresses:
        i = bisect.bisect_right(starts, address) - 1
        # Sizes can overlap (aliases, a function's cold part): the nearest start below that holds it.
        while i >= 0 and not (symbols[i][0] <= address < symbols[i][0] + symbols[i][1]):
            if address - symbols[i][0] > 1 << 20:
                i = -1
                break
            i -= 1
        if i < 0:
            continue  # the procedure linkage table and other code without a symbol
        name = symbols[i][2]
        if name not in seen:
            seen.add(name)
            order.append(name)
    return order


def bench_round(build, wrapper, caller):
    """One round of bench_signed_in_memory as the README runs it (a network namespace of its own, the test
    services), with the wrapper as the program it compares; exits naming the caller when the round fails."""
    bench = os.path.join(build, 'bin', 'bench_signed_in_memory')
    env = dict(os.environ, CORVANE_BENCH_COMPARE=wrapper)
    run = subprocess.run(['unshare', '-n', 'bash', '-c',
                          f'ip link set lo up && bash {TOP}/scripts/with-test-services.sh {bench} 1'],
                         cwd=TOP, env=env)
    if run.returncode != 0:
        sys.exit(f'{caller}: bench_signed_in_memory failed ({run.returncode})')


def profile(build, work, round_):
    """Runs the benchmark's round with the build's program under the audit library; the addresses it entered."""
    program = os.path.join(build, 'bin', 'corvane')
    audit = os.path.join(work, 'page_touch.so')
    if not os.path.exists(audit):
        subprocess.run(['cc', '-shared', '-fPIC', '-O2', '-o', audit,
                        os.path.join(TOP, 'scripts', 'page_touch.c')], check=True)
    log = os.path.join(work, f'pages{round_}')
    wrapper = os.path.join(work, 'corvane-profiled')
    with open(wrapper, 'w') as f:
        f.write(f'#!/bin/sh\nLD_AUDIT={audit} CORVANE_PAGE_TOUCH_LOG={log} exec {program} "$@"\n')
    os.chmod(wrapper, 0o755)
    bench_round(build, wrapper, 'link_order')
    # The program's own log is the longest; its warm start's child runs far less of the library.
    logs = [os.path.join(work, n) for n in os.listdir(work) if n.startswith(f'pages{round_}.')]
    if not logs:
        sys.exit('link_order: the profiled program wrote no page log')
    with open(max(logs, key=os.path.getsize)) as f:
        return [int(line, 16) for line in f if line.strip()]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(TOP, 'build'))
    parser.add_argument('--runs', type=int, default=3,
                        help='profiles, each of the layout the one before made (the library is relinked between)')
    parser.add_argument('--merge', action='store_true',
                        help='the first run, too, keeps what the current list holds and it did not see')
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    output = os.path.join(TOP, 'app', 'link_order.txt')
    library = os.path.join(build, 'bin', 'libcorvane_app.so')
    for path in ('corvane', 'libcorvane_app.so', 'bench_signed_in_memory'):
        if not os.path.exists(os.path.join(build, 'bin', path)):
            sys.exit(f'link_order: {path} is missing in {build}/bin: build the default preset first')

    work = tempfile.mkdtemp(prefix='corvane-link-order-')
    for round_ in range(1, max(1, args.runs) + 1):
        addresses = profile(build, work, round_)
        names = functions_run(addresses, text_symbols(library))
        if not names:
            sys.exit(f'link_order: no function of the library was run; {output} is unchanged')
        kept = []
        if (args.merge or round_ > 1) and os.path.exists(output):
            seen = set(names)
            with open(output) as f:
                kept = [n for n in (line.strip() for line in f) if n and n not in seen]
        with open(output, 'w') as f:
            f.write(''.join(name + '\n' for name in names + kept))
        print(f'link_order: run {round_}: {len(addresses)} entries into code pages, {len(names)} functions run, '
              f'{len(kept)} more kept from the list before; written to {output}', flush=True)
        # The next run profiles the layout this list makes; the last relink leaves the build in step with it.
        subprocess.run(['cmake', '--build', build, '--target', 'corvane_app', '-j', '3'], check=True)


if __name__ == '__main__':
    main()
