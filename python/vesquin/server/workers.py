"""Solving in a pool of worker processes, fed from the job table by one dispatcher thread.

The dispatcher hands queued jobs to free workers (oldest first) and records each outcome in
the table; `wake()` tells it that a job was added. Each worker opens the catalogue once and
solves with one thread, so N workers solve N frames at a time. A job whose worker process
dies is recorded as a failure (and the pool replaced) rather than retried forever.
"""

import concurrent.futures
import multiprocessing
import threading
import traceback

from . import results, solver

POLL_SECONDS = 1.0


def _start_worker(catalogue_dir):
    solver.catalogue(catalogue_dir)


def _solve(job, data_dir, catalogue_dir):
    try:
        return results.run_job(job, data_dir, catalogue_dir)
    except Exception as error:  # a job's own failure must not stop the worker
        traceback.print_exc()
        return None, "internal error: %s" % error


class WorkerPool:
    def __init__(self, table, data_dir, catalogue_dir, workers):
        self.table = table
        self.data_dir = data_dir
        self.catalogue_dir = catalogue_dir
        self.workers = max(1, int(workers))
        self._event = threading.Event()
        self._stopping = False
        self._in_flight = {}
        self._lock = threading.Lock()
        self._pool = self._new_pool()
        self._thread = threading.Thread(target=self._dispatch, name="vesquin-dispatcher", daemon=True)

    def _new_pool(self):
        return concurrent.futures.ProcessPoolExecutor(
            max_workers=self.workers, mp_context=multiprocessing.get_context("spawn"),
            initializer=_start_worker, initargs=(self.catalogue_dir,))

    def start(self):
        self._thread.start()

    def wake(self):
        self._event.set()

    def stop(self):
        self._stopping = True
        self._event.set()
        self._thread.join(timeout=10)
        self._pool.shutdown(wait=False, cancel_futures=True)

    def _dispatch(self):
        while not self._stopping:
            self._event.wait(POLL_SECONDS)
            self._event.clear()
            with self._lock:
                free = self.workers - len(self._in_flight)
            if free <= 0 or self._stopping:
                continue
            try:
                self._hand_out(free)
            except Exception:  # e.g. the table locked for too long: try again on the next round
                traceback.print_exc()

    def _hand_out(self, free):
        for job in self.table.take_queued(free):
            with self._lock:
                pool = self._pool
            try:
                future = pool.submit(_solve, job, self.data_dir, self.catalogue_dir)
            except concurrent.futures.process.BrokenProcessPool:
                self._replace(pool)
                self.table.requeue(job["id"])
                continue
            with self._lock:
                self._in_flight[future] = (job["id"], pool)
            future.add_done_callback(self._done)

    def _replace(self, pool):
        """A new pool in place of a broken one; only the first caller for a pool replaces it."""
        with self._lock:
            replace = pool is self._pool
            if replace:
                self._pool = self._new_pool()
        if replace:
            pool.shutdown(wait=False, cancel_futures=True)

    def _done(self, future):
        with self._lock:
            job_id, pool = self._in_flight.pop(future)
        if self._stopping or future.cancelled():
            return  # left as solving: the next start re-queues it
        try:
            calibration, error = future.result()
        except concurrent.futures.process.BrokenProcessPool:
            calibration, error = None, "the worker solving this job stopped unexpectedly"
            self._replace(pool)
        except Exception as error_raised:
            calibration, error = None, "internal error: %s" % error_raised
        self.table.finish(job_id, calibration, error)
        self._event.set()
