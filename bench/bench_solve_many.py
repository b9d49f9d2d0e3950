#!/usr/bin/python3
"""Throughput of vesquin.distributed.solve_many on a local Dask cluster against the folder
batch, a shell loop of the command line and one Python process; memory of the workers.

usage: PYTHONPATH=build/python /usr/bin/python3 bench/bench_solve_many.py BUILD [FRAMES] [WORKERS] [quick]

Renders FRAMES (default 100) 1600x1200 frames around Orion's belt with vesquin-render, builds
the region catalogue with vesquin-catalogue (both in BUILD/bench-solve-many), solves them blind
each way and prints frames per second, and the processor seconds per frame of the single
process and of the cluster (workers, scheduler and client together), which tell the scaling
when other work shares the machine. "quick" skips the command-line runs. Not a test: it
prints figures only.
"""

import gzip
import os
import subprocess
import sys
import time

import vesquin
from vesquin.distributed import solve_many

CENTRE = (83.8, -4.0)


def memory_kib():
    """Resident memory of this process split as /proc reports it: anonymous, file-backed
    (the mapped catalogue and libraries), and the proportional share of all of it (Pss)."""
    status = dict(line.split(":", 1) for line in open("/proc/self/status"))
    out = {k: int(status[k].split()[0]) for k in ("VmRSS", "RssAnon", "RssFile", "VmHWM")}
    try:
        rollup = dict(line.split(":", 1) for line in open("/proc/self/smaps_rollup").read().splitlines()[1:])
        out["Pss"] = int(rollup["Pss"].split()[0])
    except OSError:
        pass
    return out


def cpu_seconds():
    t = os.times()
    return t.user + t.system


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    exe = os.path.join(build, "app", "vesquin")
    work = os.path.join(build, "bench-solve-many")
    frames_dir = os.path.join(work, "frames")
    os.makedirs(frames_dir, exist_ok=True)
    region = os.path.join(work, "region.csv")
    if not os.path.exists(region):
        with gzip.open(os.path.join(build, "..", "..", "shared", "data", "stars.csv.gz"), "rt") as f, \
                open(region, "w") as o:
            o.write(next(f))
            for line in f:
                ra, dec = map(float, line.split(",")[:2])
                if abs(dec - CENTRE[1]) < 14 and abs(ra - CENTRE[0]) < 15:
                    o.write(line)
    catalogue = os.path.join(work, "catalogue")
    if not os.path.exists(os.path.join(catalogue, "stars.bin")):
        subprocess.run([os.path.join(build, "tools", "vesquin-catalogue"), "--input", region, "--out", catalogue,
                        "--region", str(CENTRE[0]), str(CENTRE[1]), "12"], check=True, capture_output=True)
    frames = []
    for i in range(count):
        path = os.path.join(frames_dir, "f%03d.fits" % i)
        if not os.path.exists(path):
            ra = CENTRE[0] + ((i % 10) - 4.5) * 0.5
            dec = CENTRE[1] + ((i // 10) - 4.5) * 0.5
            subprocess.run([os.path.join(build, "tools", "vesquin-render"), "--csv", region, "--out", path,
                            "--centre", str(ra), str(dec), "--scale", "9", "--rot", str(7 * i), "--size", "1600",
                            "1200", "--seed", str(i)], check=True, capture_output=True)
        frames.append(path)
    print("%d frames of 1600x1200 in %s, catalogue %s, %d CPUs" % (count, frames_dir, catalogue, os.cpu_count()))

    quick = len(sys.argv) > 4 and sys.argv[4] == "quick"

    def report(name, seconds, solved, skipped=False):
        if skipped:
            return 0.0
        print("%-44s %7.1f s  %6.2f frames/s  %d/%d solved" % (name, seconds, count / seconds, solved, count),
              flush=True)
        return count / seconds

    # One Python process, one thread per solve: the unit the cluster should multiply.
    cat = vesquin.Catalogue(catalogue)
    start = time.perf_counter()
    cpu = cpu_seconds()
    solved = sum(vesquin.solve(p, cat, threads=1).ok for p in frames)
    one = report("python, 1 process, threads=1", time.perf_counter() - start, solved)
    one_cpu = (cpu_seconds() - cpu) / count
    print("  processor time per frame: %.3f s" % one_cpu)
    print("  memory of that process after the run (KiB):", memory_kib())

    start = time.perf_counter()
    solved = 0 if quick else sum(vesquin.solve(p, cat, threads=0).ok for p in frames)
    report("python, 1 process, threads=0 (all CPUs)", time.perf_counter() - start, solved, quick)

    start = time.perf_counter()
    solved = 0
    for p in ([] if quick else frames):
        solved += subprocess.run([exe, "--fits", p, "-d", catalogue], capture_output=True).returncode == 0
    report("shell loop of vesquin --fits (all CPUs)", time.perf_counter() - start, solved, quick)

    start = time.perf_counter()
    proc = subprocess.run([exe, "-f", frames_dir if not quick else "/nonexistent", "-d", catalogue],
                          capture_output=True, text=True)
    solved = count - proc.stdout.count("Not solved:")
    report("folder batch vesquin -f DIR (all CPUs)", time.perf_counter() - start, solved, quick)
    for suffix in (".wcs", ".ini"):
        for p in frames:
            try:
                os.remove(p[:-5] + suffix)
            except OSError:
                pass

    import dask
    from dask.distributed import Client, LocalCluster
    # As solve_many's own cluster: no sampling profiler in the workers.
    with dask.config.set({"distributed.worker.profile.enabled": False}):
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)
    client = Client(cluster)
    client.run(lambda: __import__("vesquin.distributed"))  # imports done before the clock starts
    before = client.run(cpu_seconds)
    cpu = cpu_seconds()  # the local cluster's scheduler runs in this process
    start = time.perf_counter()
    results = solve_many(frames, catalogue, client=client, summary=os.path.join(work, "summary.jsonl"))
    elapsed = time.perf_counter() - start
    after = client.run(cpu_seconds)
    worker_cpu = sum(after[a] - before[a] for a in after) / count
    other_cpu = (cpu_seconds() - cpu) / count
    print("  processor time per frame: workers %.3f s, scheduler + client %.3f s" % (worker_cpu, other_cpu))
    print("  scaling bound from processor time: %.2f x one process" % (workers * one_cpu / (worker_cpu + other_cpu)))
    rate = report("solve_many, LocalCluster %d processes" % workers, elapsed,
                  sum(r.ok for r in results))
    print("  cluster / (%d x one process): %.1f %%" % (workers, 100.0 * rate / (workers * one)))
    for address, mem in sorted(client.run(memory_kib).items()):
        print("  worker %s memory (KiB): %s" % (address, mem))
    client.close()
    cluster.close()


if __name__ == "__main__":
    main()
