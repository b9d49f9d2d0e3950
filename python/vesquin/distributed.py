"""Solving many frames on a Dask cluster.

    from dask.distributed import Client
    from vesquin.distributed import solve_many
    client = Client("tcp://scheduler:8786")          # or None: a local cluster
    results = solve_many(paths, "/data/catalogue", client=client, summary="night.jsonl", scale=1.2)

Every worker process opens the catalogue folder once (on its first frame) and keeps it; the
folder must be readable at the same path on every worker (local disk or a shared file
system). Frames are solved as they are scheduled and their results come back, and go to
the summary, in the order they complete. A frame that fails is recorded (its code and
message) and never stops the batch.
"""

import csv
import json
import os
import threading

from . import Catalogue, EXIT_MEANINGS, VesquinError, solve

__all__ = ["solve_many", "iter_solve_many", "local_cluster", "FrameFailure", "SUMMARY_COLUMNS"]

# The columns of a CSV summary; a JSON-lines summary holds every report field.
SUMMARY_COLUMNS = ("source", "code", "meaning", "ok", "ra", "dec", "scale", "rot", "parity", "matched", "rms",
                   "log10p", "stars", "nx", "ny", "t_total", "message")

_HINTS = ("scale", "ra", "dec", "radius", "bin", "epoch", "threads")

# One catalogue per worker process and folder, opened on the first frame that needs it.
_catalogues = {}
_catalogues_lock = threading.Lock()


def _worker_catalogue(path):
    with _catalogues_lock:
        catalogue = _catalogues.get(path)
        if catalogue is None:
            catalogue = Catalogue(path)
            _catalogues[path] = catalogue
        return catalogue


class FrameFailure:
    """A frame that could not be solved at all: `code` is the command line's exit code
    (None when the worker itself failed), `message` says why."""

    ok = False

    def __init__(self, source, code, message):
        self.source = source
        self.code = code
        self.message = message

    @property
    def meaning(self):
        return EXIT_MEANINGS.get(self.code, "worker failure")

    def to_dict(self):
        return {"source": self.source, "code": self.code, "meaning": self.meaning, "ok": 0,
                "message": self.message}

    def __repr__(self):
        return "<vesquin.FrameFailure %s: %s>" % (self.source, self.message)


def solve_frame_task(path, catalogue_path, hints):
    """The task a worker runs: a Result, or a FrameFailure for a frame that cannot be solved."""
    try:
        catalogue = _worker_catalogue(catalogue_path)
        return solve(path, catalogue, **hints)
    except VesquinError as e:
        return FrameFailure(path, e.code, e.message)


def solve_frames_task(paths, catalogue_path, hints):
    """Several frames in one task: a list of what solve_frame_task gives for each."""
    return [solve_frame_task(path, catalogue_path, hints) for path in paths]


def _chunk_size(frames, workers):
    """Frames per task: a task costs the scheduler and the worker a few milliseconds, a
    solve a few tenths of a second, so small batches of frames go together while every
    worker still gets at least eight tasks to balance the end of the run."""
    return max(1, min(4, frames // (8 * max(1, workers))))


def _record(result):
    out = result.to_dict()
    if "message" not in out:
        out["message"] = ""
    return out


class _Summary:
    """One summary file, CSV or JSON lines (by `kind`, else by the file's extension),
    written as results arrive and flushed after each, then closed."""

    def __init__(self, path, kind):
        self.file = None
        if path is None:
            return
        self.kind = kind or ("csv" if str(path).lower().endswith(".csv") else "jsonl")
        if self.kind not in ("csv", "jsonl"):
            raise ValueError("summary format must be csv or jsonl")
        self.file = open(path, "w", newline="" if self.kind == "csv" else None)
        if self.kind == "csv":
            self.writer = csv.DictWriter(self.file, fieldnames=SUMMARY_COLUMNS, extrasaction="ignore")
            self.writer.writeheader()

    def add(self, result):
        if self.file is None:
            return
        record = _record(result)
        if self.kind == "csv":
            self.writer.writerow(record)
        else:
            self.file.write(json.dumps(record) + "\n")
        self.file.flush()

    def close(self):
        if self.file is not None:
            self.file.close()


def local_cluster(n_workers=None):
    """A dask LocalCluster for solving: one single-threaded worker process per processor (or
    `n_workers`), without the workers' sampling profiler, which would take processor time
    from the solves."""
    import dask
    from dask.distributed import LocalCluster
    with dask.config.set({"distributed.worker.profile.enabled": False}):
        return LocalCluster(n_workers=n_workers or os.cpu_count() or 1, threads_per_worker=1, processes=True,
                            dashboard_address=None)


def iter_solve_many(paths, catalogue_path, client=None, summary=None, summary_format=None, chunk=None, **hints):
    """Yields a Result or FrameFailure per frame as each completes (see solve_many)."""
    unknown = set(hints) - set(_HINTS)
    if unknown:
        raise TypeError("unknown hint(s): %s" % ", ".join(sorted(unknown)))
    from dask.distributed import Client, as_completed

    hints.setdefault("threads", 1)  # one solve per worker thread: no oversubscription
    paths = [os.fspath(p) for p in paths]
    catalogue_path = os.path.abspath(os.fspath(catalogue_path))
    if chunk is not None and (not isinstance(chunk, int) or chunk < 1):
        raise ValueError("chunk must be a whole number of frames, 1 or more")
    own_cluster = None
    if client is None:
        own_cluster = local_cluster()
        client = Client(own_cluster)
    out = _Summary(summary, summary_format)
    try:
        if chunk is None:
            chunk = _chunk_size(len(paths), sum(client.nthreads().values()))
        futures = {}
        for first in range(0, len(paths), chunk):
            batch = paths[first:first + chunk]
            future = client.submit(solve_frames_task, batch, catalogue_path, hints, pure=False)
            futures[future] = batch
        for future in as_completed(futures):
            try:
                results = future.result()
            except Exception as e:  # the worker or the task itself died
                results = [FrameFailure(path, None, "%s: %s" % (type(e).__name__, e)) for path in futures[future]]
            future.release()
            for result in results:
                out.add(result)
                yield result
    finally:
        out.close()
        if own_cluster is not None:
            client.close()
            own_cluster.close()


def solve_many(paths, catalogue_path, client=None, summary=None, summary_format=None, on_result=None, chunk=None,
               **hints):
    """Solves the frames at `paths` on a dask.distributed cluster.

    client          a dask.distributed.Client; None starts a local cluster of one worker
                    process per processor for the call
    summary         a file for the summary, written as results arrive: CSV when its name
                    ends in .csv (columns SUMMARY_COLUMNS), JSON lines otherwise (every
                    report field); summary_format ("csv" or "jsonl") overrides the name
    on_result       called with each Result or FrameFailure as it completes
    chunk           frames per task (None: 1 to 4, by the number of frames per worker
                    thread); the frames of a task come back together
    hints           scale, ra, dec, radius, bin, epoch, threads as for vesquin.solve
                    (threads defaults to 1 per solve)

    Returns the list of Results and FrameFailures in the order they completed.
    """
    results = []
    for result in iter_solve_many(paths, catalogue_path, client, summary, summary_format, chunk, **hints):
        if on_result is not None:
            on_result(result)
        results.append(result)
    return results
