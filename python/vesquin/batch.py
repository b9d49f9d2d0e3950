"""python3 -m vesquin.batch: solves frames on a Dask cluster and writes a summary.

Exit code: 0 when every frame solved, 1 when some did not (each is in the summary), 2 on
a usage error or when no frame was given.
"""

import argparse
import glob
import os
import sys

FITS_SUFFIXES = (".fits", ".fit", ".fts")


def _frames(arguments):
    """The files given, with each folder replaced by its FITS files (sorted), as absolute
    paths: workers on other machines do not share this working folder."""
    out = []
    for item in arguments:
        if os.path.isdir(item):
            out.extend(sorted(p for p in glob.glob(os.path.join(item, "*"))
                              if p.lower().endswith(FITS_SUFFIXES) and os.path.isfile(p)))
        else:
            out.append(item)
    return [os.path.abspath(p) for p in out]


def _parser():
    p = argparse.ArgumentParser(prog="python3 -m vesquin.batch", description=__doc__.split("\n")[0])
    p.add_argument("--scheduler", required=True, metavar="ADDRESS|local",
                   help="dask scheduler address (tcp://host:8786), a scheduler file (JSON), or 'local'")
    p.add_argument("--catalogue", "-d", required=True, metavar="DIR",
                   help="catalogue folder, readable at this (absolute) path on every worker")
    p.add_argument("--summary", "-o", default="vesquin-summary.jsonl", metavar="FILE",
                   help="summary file: CSV when it ends in .csv, else JSON lines (default %(default)s)")
    p.add_argument("--workers", type=int, default=0, metavar="N",
                   help="worker processes of a local cluster (default: one per processor)")
    p.add_argument("--scale", type=float, help="scale hint, arcsec per pixel")
    p.add_argument("--ra", type=float, help="search centre right ascension, degrees")
    p.add_argument("--dec", type=float, help="search centre declination, degrees")
    p.add_argument("--radius", type=float, help="search radius, degrees")
    p.add_argument("--bin", type=int, default=1, help="binning factor of the first detection (default 1)")
    p.add_argument("--epoch", type=float, help="observation epoch, decimal year")
    p.add_argument("--threads", type=int, default=1, help="threads per solve (default 1)")
    p.add_argument("--quiet", "-q", action="store_true", help="no line per frame")
    p.add_argument("files", nargs="+", metavar="FILE|DIR")
    return p


def _client(scheduler, workers):
    from dask.distributed import Client

    from .distributed import local_cluster
    if scheduler == "local":
        cluster = local_cluster(workers)
        return Client(cluster), cluster
    if scheduler.endswith(".json") and os.path.isfile(scheduler):
        return Client(scheduler_file=scheduler), None
    return Client(scheduler), None


def main(argv=None):
    args = _parser().parse_args(argv)
    frames = _frames(args.files)
    if not frames:
        print("vesquin.batch: no FITS files given", file=sys.stderr)
        return 2
    if (args.ra is None) != (args.dec is None) or (args.ra is not None and args.radius is None):
        print("vesquin.batch: --ra and --dec go together, with --radius", file=sys.stderr)
        return 2
    from .distributed import solve_many
    hints = {k: getattr(args, k) for k in ("scale", "ra", "dec", "radius", "epoch") if getattr(args, k) is not None}
    hints.update(bin=args.bin, threads=args.threads)
    client, cluster = _client(args.scheduler, args.workers)
    solved = 0

    def show(result):
        nonlocal solved
        solved += 1 if result.ok else 0
        if args.quiet:
            return
        if result.ok:
            print("%s: ra=%.6f dec=%.6f scale=%.4f rot=%.3f matched=%d" % (
                result.source, result.ra, result.dec, result.scale, result.rot, result.matched), flush=True)
        else:
            print("%s: %s%s" % (result.source, result.meaning,
                                (" (%s)" % result.message) if getattr(result, "message", "") else ""), flush=True)

    try:
        solve_many(frames, args.catalogue, client=client, summary=args.summary, on_result=show, **hints)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    print("%d of %d frames solved; summary in %s" % (solved, len(frames), args.summary), file=sys.stderr)
    return 0 if solved == len(frames) else 1


if __name__ == "__main__":
    sys.exit(main())
