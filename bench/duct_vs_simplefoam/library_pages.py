#!/usr/bin/env python3
"""Resident pages of a running command by mapping, at its largest moment.

  library_pages.py [--every SECONDS] [--top N] -- COMMAND ARGS...

Runs COMMAND, reads its /proc/PID/smaps every SECONDS (0.005 by default)
while it runs, and keeps the reading with the largest resident set. Prints
that reading's resident kB per mapped file (libraries, the program, anonymous
memory), the geometry kernel's libraries (libTK*) summed, and the command's
exit code. The command's own output goes to /dev/null.
"""
import collections
import re
import subprocess
import sys
import time

HEADER = re.compile(r'^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$')


def read_smaps(pid):
    """Resident kB by mapped file name, or None once the process is gone."""
    try:
        with open(f'/proc/{pid}/smaps') as f:
            text = f.read()
    except OSError:
        return None
    by_name = collections.Counter()
    name = None
    for line in text.splitlines():
        m = HEADER.match(line)
        if m:
            path = m.group(1)
            name = path.rsplit('/', 1)[-1] if path else '[anonymous]'
        elif line.startswith('Rss:') and name is not None:
            by_name[name] += int(line.split()[1])
    return by_name


def main(argv):
    every, top = 0.005, 25
    while argv and argv[0] != '--':
        if argv[0] == '--every':
            every = float(argv[1])
        elif argv[0] == '--top':
            top = int(argv[1])
        else:
            sys.exit(__doc__)
        argv = argv[2:]
    if not argv[1:]:
        sys.exit(__doc__)
    proc = subprocess.Popen(argv[1:], stdout=subprocess.DEVNULL)
    best, best_total = collections.Counter(), -1
    while proc.poll() is None:
        reading = read_smaps(proc.pid)
        if reading is not None and sum(reading.values()) > best_total:
            best, best_total = reading, sum(reading.values())
        time.sleep(every)
    kernel = sum(v for n, v in best.items() if n.startswith('libTK'))
    files = sum(v for n, v in best.items() if not n.startswith('['))
    print(f'largest resident set {best_total} kB: mapped files {files} kB, '
          f'of which the kernel (libTK*) {kernel} kB; exit {proc.returncode}')
    for name, kb in best.most_common(top):
        print(f'{kb:>9} kB  {name}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
