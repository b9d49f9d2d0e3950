"""python3 -m vesquin.batch: solves frames (files or folders) on a Dask cluster, writes a
summary and, on request, each frame's .wcs file, a solved FITS copy and a journal that lets
an interrupted batch resume.

Exit code: 0 when every frame solved, 1 when some did not (each is in the summary), 2 on
a usage error or when no frame was given.
"""

import argparse
import os
import sys

from . import PARITIES


def _parser():
    p = argparse.ArgumentParser(prog="python3 -m vesquin.batch", description=__doc__.split("\n\n")[0])
    p.add_argument("--scheduler", default="local", metavar="ADDRESS|local",
                   help="dask scheduler address (tcp://host:8786), a scheduler file (JSON), or 'local' "
                        "(default: a local cluster)")
    p.add_argument("--catalogue", "-d", required=True, metavar="DIR",
                   help="catalogue folder, readable at this (absolute) path on every worker")
    p.add_argument("--summary", "-o", default="vesquin-summary.jsonl", metavar="FILE",
                   help="summary file: CSV when it ends in .csv, else JSON lines (default %(default)s)")
    p.add_argument("--journal", metavar="FILE",
                   help="JSON lines, one per finished frame; frames already in it are skipped (resume)")
    p.add_argument("--wcs", action="store_true", help="write each solved frame's BASE.wcs header file")
    p.add_argument("--new-fits", action="store_true", help="write each solved frame's image with its WCS as BASE.new")
    p.add_argument("--out-dir", metavar="DIR", help="folder of the .wcs and .new files (default: beside each frame)")
    p.add_argument("--workers", type=int, default=0, metavar="N",
                   help="worker processes of a local cluster (default: one per processor)")
    p.add_argument("--scale", type=float, help="scale hint, arcsec per pixel")
    p.add_argument("--scale-low", type=float, help="lowest image scale, arcsec per pixel")
    p.add_argument("--scale-high", type=float, help="highest image scale, arcsec per pixel")
    p.add_argument("--ra", type=float, help="search centre right ascension, degrees")
    p.add_argument("--dec", type=float, help="search centre declination, degrees")
    p.add_argument("--radius", type=float, help="search radius, degrees")
    p.add_argument("--parity", choices=PARITIES, help="image parity (default: either)")
    p.add_argument("--bin", type=int, default=1, help="binning factor of the first detection (default 1)")
    p.add_argument("--epoch", type=float, help="observation epoch, decimal year")
    p.add_argument("--timeout", type=float, help="seconds after which a frame's search gives up")
    p.add_argument("--no-header-hints", action="store_true", help="ignore hints in the image headers")
    p.add_argument("--no-fallback", action="store_true", help="no whole-sky search after a failed hinted one")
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
    from .distributed import frame_list, solve_many
    frames = frame_list(args.files)
    if not frames:
        print("vesquin.batch: no image files given", file=sys.stderr)
        return 2
    if (args.ra is None) != (args.dec is None) or (args.ra is not None and args.radius is None):
        print("vesquin.batch: --ra and --dec go together, with --radius", file=sys.stderr)
        return 2
    hints = {k: getattr(args, k) for k in ("scale", "scale_low", "scale_high", "ra", "dec", "radius", "parity",
                                           "epoch", "timeout") if getattr(args, k) is not None}
    hints.update(bin=args.bin, threads=args.threads, header_hints=not args.no_header_hints,
                 fallback=not args.no_fallback)
    counts = {"solved": 0, "done": 0, "skipped": 0}

    def show(result):
        counts["done"] += 1
        counts["solved"] += 1 if result.ok else 0
        if args.quiet:
            return
        if result.ok:
            print("%s: ra=%.6f dec=%.6f scale=%.4f rot=%.3f matched=%d" % (
                result.source, result.ra, result.dec, result.scale, result.rot, result.matched), flush=True)
        else:
            print("%s: %s%s" % (result.source, result.meaning,
                                (" (%s)" % result.message) if getattr(result, "message", "") else ""), flush=True)

    def skip(path):
        counts["skipped"] += 1

    client, cluster = (None, None)
    try:
        client, cluster = _client(args.scheduler, args.workers)
        solve_many(frames, args.catalogue, client=client, summary=args.summary, on_result=show, on_skip=skip,
                   wcs=args.wcs, new_fits=args.new_fits, out_dir=args.out_dir, journal=args.journal, **hints)
    except (ValueError, TypeError) as e:
        print("vesquin.batch: %s" % e, file=sys.stderr)
        return 2
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    print("%d of %d frames solved; %d skipped as done before; summary in %s" % (
        counts["solved"], counts["done"], counts["skipped"], args.summary), file=sys.stderr)
    return 0 if counts["solved"] == counts["done"] else 1


if __name__ == "__main__":
    sys.exit(main())
