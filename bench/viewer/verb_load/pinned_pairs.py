"""Steady `tevlor probe` of two builds in alternated pairs on one pinned core,
with the whole plain inflate (plain_inflate.cpp --whole) beside each pair:
the machine's load moves single runs by a quarter, a pair's two runs meet
the same minute. Medians of whole-process CPU (user + system, from wait4).
  python3 pinned_pairs.py PAIRS CORE FILE.fld BIN0 BIN1 PEER [PROBE OPTION ...]
PEER is the built plain_inflate; the probe asks Pressure at 0.05,0.02,0.02
(inside the channel example's duct), with the options given after PEER."""
import os
import statistics
import subprocess
import sys


def cpu(argv, cwd):
    child = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit("pinned_pairs: %s failed (%d)" % (" ".join(argv), status))
    return usage.ru_utime, usage.ru_stime


def main():
    pairs, core, path = int(sys.argv[1]), sys.argv[2], os.path.realpath(sys.argv[3])
    bins, peer, extra = sys.argv[4:6], sys.argv[6], sys.argv[7:]
    folder = os.path.dirname(path)
    pin = ["taskset", "-c", core]
    probe = lambda b: pin + [os.path.join(b, "tevlor"), "probe", path, "--at", "0.05,0.02,0.02", "--param", "Pressure"] + extra
    cpu(probe(bins[0]), folder)  # the depository as every later probe finds it
    runs, peers, loads, faster = ([], []), [], [], 0
    for k in range(pairs):
        loads.append(os.getloadavg()[0])
        pair = {}
        for b in ((0, 1) if k % 2 == 0 else (1, 0)):
            pair[b] = cpu(probe(bins[b]), folder)
        peers.append(sum(cpu(pin + [peer, "--whole", path], folder)))
        for b in (0, 1):
            runs[b].append(pair[b])
        faster += sum(pair[1]) < sum(pair[0])
    whole = statistics.median(peers)
    for b in (0, 1):
        total = statistics.median(u + s for u, s in runs[b])
        print("build %d: CPU %.3f s (user %.3f, system %.3f), %.2f x the whole inflate"
              % (b, total, statistics.median(u for u, _ in runs[b]), statistics.median(s for _, s in runs[b]),
                 total / whole))
    print("plain inflate (whole): CPU %.3f s" % whole)
    print("build 1 faster in %d of %d pairs; load %.1f-%.1f" % (faster, pairs, min(loads), max(loads)))


main()
