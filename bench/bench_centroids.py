#!/usr/bin/python3
"""Time of vesquin.solve_centroids: a blind lost-in-space solve from a star list, detection
excluded, for the first N stars of each real frame's own detection (50 and 500 by default).

usage: PYTHONPATH=build/python /usr/bin/python3 bench/bench_centroids.py CATALOGUE REAL_DIR [N ...]

The star lists are the command line's detections (vesquin.solve's star_list) of every FITS
frame of REAL_DIR; each list is solved 5 times and the median wall time is printed with the
solve's own t_total. Not a test: it prints figures only.
"""

import glob
import os
import statistics
import sys
import time

import vesquin


def main():
    catalogue = vesquin.Catalogue(sys.argv[1])
    counts = [int(n) for n in sys.argv[3:]] or [50, 500]
    print("%-28s %6s %6s %5s %10s %10s" % ("frame", "stars", "given", "ok", "wall_ms", "t_total_ms"))
    for path in sorted(glob.glob(os.path.join(sys.argv[2], "*.fits"))):
        frame = vesquin.solve(path, catalogue, threads=1)
        x, y = frame.star_list.x, frame.star_list.y
        for n in counts:
            times, result = [], None
            for _ in range(5):
                start = time.perf_counter()
                try:
                    result = vesquin.solve_centroids(x[:n], y[:n], frame.nx, frame.ny, catalogue=catalogue, threads=1)
                except vesquin.VesquinError:
                    result = None
                times.append(time.perf_counter() - start)
            print("%-28s %6d %6d %5s %10.1f %10.1f" % (
                os.path.basename(path)[:28], len(x), min(n, len(x)), bool(result and result.ok),
                1000 * statistics.median(times), 1000 * (result.t_total if result else 0)), flush=True)


if __name__ == "__main__":
    main()
