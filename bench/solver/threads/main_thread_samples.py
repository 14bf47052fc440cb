#!/usr/bin/env python3
"""Where the solver's main thread spends a multi-threaded solve.

Record and read a solve, then run this on the text:
  TEVLOR_THREADS=8 perf record -F 4000 -g --call-graph dwarf,32768 -o run.data tevlor solve CASE
  perf script -i run.data -F tid,ip,sym > run.txt
  main_thread_samples.py run.txt [TID] [ROWS]

The main thread is the thread with the most samples unless TID is given.
Its samples are split into those inside the pool's loops (running items,
or waking and waiting for the other threads) and the serial rest; the
serial samples are then counted by every function on their stack, and the
pool samples by the function that started the loop. Every thread's
samples running items are listed too, so that the pool's cost per item can
be set against the same loops on one thread.
"""
import collections
import re
import sys


def samples(path):
    for block in open(path).read().split('\n\n'):
        lines = block.strip('\n').split('\n')
        if not lines or not lines[0].strip():
            continue
        frames = []
        for line in lines[1:]:
            parts = line.strip().split(None, 1)
            if len(parts) == 2:
                name = parts[1].replace('(anonymous namespace)::', '')
                frames.append(re.sub(r'\(.*', '', name).strip())
        yield lines[0].split()[0], frames


def loop_caller(frames, at):
    for name in frames[at + 1:at + 6]:
        if not any(glue in name for glue in ('parallel_', 'COrderedItems', 'run_on_threads')):
            return name
    return '?'


def main():
    path = sys.argv[1]
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    all_samples = list(samples(path))
    per_thread = collections.Counter(tid for tid, _ in all_samples)
    main_tid = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else per_thread.most_common(1)[0][0]
    serial = collections.Counter()
    pooled = collections.Counter()
    items = collections.Counter()
    n_serial = n_pool = 0
    for tid, frames in all_samples:
        if any('Drain' in f for f in frames):
            items[tid] += 1
        if tid != main_tid:
            continue
        loop = [i for i, f in enumerate(frames) if 'run_on_threads' in f]
        if loop:
            n_pool += 1
            pooled[loop_caller(frames, loop[-1])] += 1
            continue
        n_serial += 1
        for name in set(frames):
            serial[name] += 1
    print(f'main thread {main_tid}: {n_serial + n_pool} samples, serial {n_serial}, in pool loops {n_pool} '
          f'(running items {items[main_tid]})')
    print('samples running items, by thread:', ', '.join(f'{t} {n}' for t, n in items.most_common()))
    print('\nserial samples by function on the stack:')
    for name, n in serial.most_common(rows):
        print(f'{n:7d} {name[:120]}')
    print('\npool-loop samples of the main thread by the function that started the loop:')
    for name, n in pooled.most_common(rows // 2):
        print(f'{n:7d} {name[:120]}')


if __name__ == '__main__':
    main()
