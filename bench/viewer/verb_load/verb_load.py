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
    path, tevlor, peer, rounds, at = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
    folder = os.path.dirname(path)
    depository = os.path.join(folder, "$results_tmp")
    probe = [tevlor, "probe", path, "--at", at, "--param", "Pressure"]
    runs = {"window": [], "whole": [], "probe": [], "first": []}
    mb = os.path.getsize(path) / 1e6
    print("file %s, %.1f MB; probe at %s" % (path, mb, at))
    timed(probe, folder)  # the depository as every later probe finds it
    answer = None
    for k in range(rounds):
        load = os.getloadavg()[0]
        runs["window"].append(timed([peer, path], folder)[:2])
        runs["probe"].append(timed(probe, folder)[:2])
        runs["whole"].append(timed([peer, "--whole", path], folder)[:2])
        shutil.rmtree(depository, ignore_errors=True)
        cpu, wall, out = timed(probe, folder)
        runs["first"].append((cpu, wall))
        answer = answer or out.strip().splitlines()[-1]
        print("round %d (load %.1f): window %.3f s, probe %.3f s, whole %.3f s, first probe %.3f s (CPU)"
              % (k + 1, load, runs["window"][-1][0], runs["probe"][-1][0], runs["whole"][-1][0], cpu))
    med = {name: (statistics.median(c for c, _ in r), statistics.median(w for _, w in r)) for name, r in runs.items()}
    print("probe answer: %s" % answer)
    print("%-30s %10s %10s %10s" % ("median", "CPU s", "wall s", "CPU s/MB"))
    for name, label in (("window", "plain inflate (window)"), ("whole", "plain inflate (whole)"),
                        ("probe", "tevlor probe"), ("first", "tevlor probe, first")):
        print("%-30s %10.3f %10.3f %10.4f" % (label, med[name][0], med[name][1], med[name][0] / mb))
    for peer_name in ("window", "whole"):
        print("probe / plain inflate (%s), CPU: %.2f; first probe: %.2f"
              % (peer_name, med["probe"][0] / med[peer_name][0], med["first"][0] / med[peer_name][0]))


main()
