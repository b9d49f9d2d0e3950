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

Per-frame outputs, written by the worker that solved the frame: `wcs=True` the header-only
`.wcs` file (the command line's -sip .wcs), `new_fits=True` a solved copy of the image as a
FITS file named `.new` (a name the folder listing does not take for a frame), each at the
frame's output base (its path less the extension, as the command line names its result
files) or in `out_dir`. `journal` is a JSON-lines file with one line per finished frame,
appended and flushed to the disk as each completes: a later call with the same journal
skips every frame in it, and a frame whose requested files all exist is skipped too (and
journaled as skipped, so that the journal lists every frame once), so an
interrupted batch resumes without solving a frame twice.
"""

from __future__ import annotations

import csv
import json
import os
import threading
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Set, Union

from . import Catalogue, EXIT_MEANINGS, Result, VesquinError, _hints, _vesquin, image_files, solve

__all__ = ["solve_many", "iter_solve_many", "local_cluster", "FrameFailure", "SUMMARY_COLUMNS", "frame_list",
           "output_paths", "pending_frames", "Journal"]

# The columns of a CSV summary; a JSON-lines summary holds every report field.
SUMMARY_COLUMNS = ("source", "code", "meaning", "ok", "ra", "dec", "scale", "rot", "parity", "matched", "rms",
                   "log10p", "stars", "nx", "ny", "t_total", "message")

_HINTS = ("scale", "ra", "dec", "radius", "bin", "epoch", "threads", "scale_low", "scale_high", "parity", "timeout",
          "header_hints", "fallback")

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


def solve_frame_task(path, catalogue_path, hints, outputs=None):
    """The task a worker runs: a Result, or a FrameFailure for a frame that cannot be solved.
    `outputs` maps wcs_path / new_fits_path to the files a solved frame writes."""
    try:
        catalogue = _worker_catalogue(catalogue_path)
        return solve(path, catalogue, **hints, **(outputs or {}))
    except VesquinError as e:
        return FrameFailure(path, e.code, e.message)


def solve_frames_task(paths, catalogue_path, hints, outputs=None):
    """Several frames in one task: a list of what solve_frame_task gives for each."""
    return [solve_frame_task(path, catalogue_path, hints, (outputs or {}).get(path)) for path in paths]


def frame_list(paths: Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]]) -> List[str]:
    """The frames given, as absolute paths (workers on other machines do not share this
    working folder), each folder replaced by its image files (vesquin.image_files: FITS, also
    gzip- or tile-compressed, TIFF, PNG, JPEG; sorted)."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    out = []
    for item in paths:
        item = os.fsdecode(os.fspath(item))
        out.extend(image_files(item) if os.path.isdir(item) else [item])
    return [os.path.abspath(p) for p in out]


def output_paths(frame: str, wcs: bool = False, new_fits: bool = False,
                 out_dir: Optional[Union[str, os.PathLike]] = None) -> Dict[str, str]:
    """The files a solved frame writes: wcs_path (BASE.wcs) and new_fits_path (BASE.new),
    BASE being the frame's output base as the command line names it, moved into `out_dir`
    when given."""
    base = _vesquin.output_base(frame)
    if out_dir is not None:
        base = os.path.join(os.path.abspath(os.fspath(out_dir)), os.path.basename(base))
    out = {}
    if wcs:
        out["wcs_path"] = base + ".wcs"
    if new_fits:
        out["new_fits_path"] = base + ".new"
    return out


class Journal:
    """A JSON-lines file of finished frames, one line per frame (its summary record), appended
    with one write and flushed to the disk before the next frame is recorded, so that a batch
    killed at any moment leaves every finished frame in it. A line cut short by a kill is
    dropped when the journal is opened again."""

    def __init__(self, path: Union[str, os.PathLike]) -> None:
        self.path = os.fspath(path)
        self.done: Set[str] = set()
        keep = 0
        if os.path.exists(self.path):
            with open(self.path, "rb") as f:
                data = f.read()
            keep = data.rfind(b"\n") + 1  # whole lines only
            for line in data[:keep].splitlines():
                try:
                    self.done.add(json.loads(line)["source"])
                except (ValueError, KeyError, TypeError):
                    pass  # not a record of ours: left as it is
        self.fd = os.open(self.path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        os.ftruncate(self.fd, keep)

    def add(self, record: Dict[str, Any]) -> None:
        line = (json.dumps(record) + "\n").encode()
        os.write(self.fd, line)
        os.fsync(self.fd)
        self.done.add(record["source"])

    def close(self) -> None:
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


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


def pending_frames(paths: List[str], journal: Optional[Journal], outputs: Dict[str, Dict[str, str]]) -> List[str]:
    """The frames still to solve: not in the journal, and, when files are requested, not
    with every one of them written already."""
    def done(path):
        if journal is not None and path in journal.done:
            return True
        wanted = outputs.get(path)
        return bool(wanted) and all(os.path.exists(p) for p in wanted.values())
    return [p for p in paths if not done(p)]


Paths = Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]]


def iter_solve_many(paths: Paths, catalogue_path: Union[str, os.PathLike], client: Any = None,
                    summary: Optional[Union[str, os.PathLike]] = None, summary_format: Optional[str] = None,
                    chunk: Optional[int] = None, *, wcs: bool = False, new_fits: bool = False,
                    out_dir: Optional[Union[str, os.PathLike]] = None, journal: Optional[Union[str, os.PathLike]] = None,
                    on_skip: Optional[Callable[[str], None]] = None, **hints) -> Iterator[Union[Result, FrameFailure]]:
    """Yields a Result or FrameFailure per frame as each completes (see solve_many)."""
    unknown = set(hints) - set(_HINTS)
    if unknown:
        raise TypeError("unknown hint(s): %s" % ", ".join(sorted(unknown)))
    # Checked here, so that a bad hint is one error now rather than one per frame.
    _hints(*(hints.get(k) for k in ("scale", "ra", "dec", "radius")), hints.get("bin", 1),
           *(hints.get(k) for k in ("epoch", "scale_low", "scale_high", "parity", "timeout")),
           hints.get("header_hints", True), hints.get("fallback", True))
    from dask.distributed import Client, as_completed

    hints.setdefault("threads", 1)  # one solve per worker thread: no oversubscription
    paths = frame_list(paths)
    catalogue_path = os.path.abspath(os.fspath(catalogue_path))
    if chunk is not None and (not isinstance(chunk, int) or chunk < 1):
        raise ValueError("chunk must be a whole number of frames, 1 or more")
    if out_dir is not None:
        os.makedirs(out_dir, exist_ok=True)
    outputs = {p: output_paths(p, wcs, new_fits, out_dir) for p in paths}
    done = Journal(journal) if journal is not None else None
    todo = pending_frames(paths, done, outputs)
    left = set(todo)
    for path in paths:
        if path in left:
            continue
        if done is not None and path not in done.done:
            # Its files were written by a run killed before it could journal the frame: the
            # journal records it now, so that it lists every frame once.
            done.add({"source": path, "skipped": True, "files": sorted(outputs[path].values()),
                      "message": "its files were written before; not solved again"})
        if on_skip is not None:
            on_skip(path)
    own_cluster = None
    out = None
    try:
        if not todo:
            return
        if client is None:
            own_cluster = local_cluster()
            client = Client(own_cluster)
        out = _Summary(summary, summary_format)
        if chunk is None:
            chunk = _chunk_size(len(todo), sum(client.nthreads().values()))
        futures = {}
        for first in range(0, len(todo), chunk):
            batch = todo[first:first + chunk]
            future = client.submit(solve_frames_task, batch, catalogue_path, hints,
                                   {p: outputs[p] for p in batch}, pure=False)
            futures[future] = batch
        for future in as_completed(futures):
            try:
                results = future.result()
            except Exception as e:  # the worker or the task itself died
                results = [FrameFailure(path, None, "%s: %s" % (type(e).__name__, e)) for path in futures[future]]
            future.release()
            for result in results:
                out.add(result)
                if done is not None:
                    record = _record(result)
                    unwritten = getattr(result, "unwritten", [])
                    record["files"] = sorted(f for f in outputs[result.source].values()
                                             if result.ok and f not in unwritten)
                    if unwritten:
                        record["unwritten"] = unwritten
                    done.add(record)
                yield result
    finally:
        if out is not None:
            out.close()
        if done is not None:
            done.close()
        if own_cluster is not None:
            client.close()
            own_cluster.close()


def solve_many(paths: Paths, catalogue_path: Union[str, os.PathLike], client: Any = None,
               summary: Optional[Union[str, os.PathLike]] = None, summary_format: Optional[str] = None,
               on_result: Optional[Callable[[Union[Result, FrameFailure]], None]] = None, chunk: Optional[int] = None, *,
               wcs: bool = False, new_fits: bool = False, out_dir: Optional[Union[str, os.PathLike]] = None,
               journal: Optional[Union[str, os.PathLike]] = None,
               on_skip: Optional[Callable[[str], None]] = None, **hints) -> List[Union[Result, FrameFailure]]:
    """Solves the frames at `paths` (files, folders of image files, or one folder) on a
    dask.distributed cluster.

    catalogue_path  the catalogue folder, readable at this path on every worker
    client          a dask.distributed.Client; None starts a local cluster of one worker
                    process per processor for the call
    summary         a file for the summary, written as results arrive: CSV when its name
                    ends in .csv (columns SUMMARY_COLUMNS), JSON lines otherwise (every
                    report field); summary_format ("csv" or "jsonl") overrides the name
    on_result       called with each Result or FrameFailure as it completes
    chunk           frames per task (None: 1 to 4, by the number of frames per worker
                    thread); the frames of a task come back together
    wcs, new_fits   write each solved frame's BASE.wcs / BASE.new (see the module's help)
    out_dir         the folder of those files (None: beside each frame)
    journal         a JSON-lines file of finished frames: frames in it are skipped, and
                    each frame finished now is appended as it completes
    on_skip         called with the path of each frame skipped as done before
    hints           scale, scale_low, scale_high, ra, dec, radius, parity, bin, epoch,
                    timeout, header_hints, fallback, threads as for vesquin.solve
                    (threads defaults to 1 per solve)

    Returns the list of Results and FrameFailures of the frames solved by this call, in
    the order they completed.
    """
    results = []
    for result in iter_solve_many(paths, catalogue_path, client, summary, summary_format, chunk, wcs=wcs,
                                  new_fits=new_fits, out_dir=out_dir, journal=journal, on_skip=on_skip, **hints):
        if on_result is not None:
            on_result(result)
        results.append(result)
    return results
