"""Times `tevlor probe` against a plain inflate of the same results file
(see run.sh): whole-process CPU and wall time of each run, taken from the
child's resource usage, medians over the rounds."""
import os
import shutil
import statistics
import subprocess
import sys
import time


def timed(argv, cwd):
    """(CPU seconds, wall seconds, standard output) of one process."""
    start = time.monotonic()
    child = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit("verb_load: %s failed (%d)" % (" ".join(argv), status))
    return usage.ru_utime + usage.ru_stime, wall, out.decode()


def main():
    path, tevlors, peer, rounds, at = sys.argv[1], sys.argv[2].split(":"), sys.argv[3], int(sys.argv[4]), sys.argv[5]
    folder = os.path.dirname(path)
    depository = os.path.join(folder, "$results_tmp")
    probes = [[t, "probe", path, "--at", at, "--param", "Pressure"] for t in tevlors]
    builds = range(len(tevlors))
    runs = {"window": [], "whole": []}
    for b in builds:
        runs["probe%d" % b] = []
        runs["first%d" % b] = []
    mb = os.path.getsize(path) / 1e6
    print("file %s, %.1f MB; probe at %s" % (path, mb, at))
    for b, t in enumerate(tevlors):
        print("build %d: %s" % (b, t))
    timed(probes[0], folder)  # the depository as every later probe finds it
    answers = {}
    for k in range(rounds):
        load = os.getloadavg()[0]
        runs["window"].append(timed([peer, path], folder)[:2])
        for b in builds:
            cpu, wall, out = timed(probes[b], folder)
            runs["probe%d" % b].append((cpu, wall))
            answers.setdefault(b, out.strip().splitlines()[-1])
        runs["whole"].append(timed([peer, "--whole", path], folder)[:2])
        for b in builds:
            shutil.rmtree(depository, ignore_errors=True)
            runs["first%d" % b].append(timed(probes[b], folder)[:2])
        print("round %d (load %.1f): window %.3f s, whole %.3f s, probe %s s, first probe %s s (CPU)"
              % (k + 1, load, runs["window"][-1][0], runs["whole"][-1][0],
                 " / ".join("%.3f" % runs["probe%d" % b][-1][0] for b in builds),
                 " / ".join("%.3f" % runs["first%d" % b][-1][0] for b in builds)))
    med = {name: (statistics.median(c for c, _ in r), statistics.median(w for _, w in r)) for name, r in runs.items()}
    for b in builds:
        print("probe answer, build %d: %s" % (b, answers[b]))
    print("%-30s %10s %10s %10s" % ("median", "CPU s", "wall s", "CPU s/MB"))
    rows = [("window", "plain inflate (window)"), ("whole", "plain inflate (whole)")]
    for b in builds:
        rows += [("probe%d" % b, "tevlor probe, build %d" % b), ("first%d" % b, "tevlor probe first, build %d" % b)]
    for name, label in rows:
        print("%-30s %10.3f %10.3f %10.4f" % (label, med[name][0], med[name][1], med[name][0] / mb))
    for b in builds:
        for peer_name in ("window", "whole"):
            print("build %d: probe / plain inflate (%s), CPU: %.2f; first probe: %.2f"
                  % (b, peer_name, med["probe%d" % b][0] / med[peer_name][0],
                     med["first%d" % b][0] / med[peer_name][0]))


main()
