"""The job table: one SQLite file in the data folder, one row per submission (a submission
makes exactly one job, and both carry the same number).

States: queued (waiting for a worker), solving, success, failure. A finished job keeps its
calibration and image size; its result files live in the job's own folder. Opening the table
turns every solving job back into a queued one: a restart finishes what was cut short.
Every call opens its own connection, so the table may be used from any thread.
"""

import json
import sqlite3
import time

SCHEMA = """
CREATE TABLE IF NOT EXISTS jobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    state TEXT NOT NULL,
    input_name TEXT NOT NULL,          -- the stored input's generated file name
    input_kind TEXT NOT NULL,          -- fits, fits.gz, png, jpeg, tiff or xylist
    original_filename TEXT NOT NULL,   -- as the client sent it; shown, never used as a path
    settings TEXT NOT NULL,            -- the upload's request-json settings
    width INTEGER NOT NULL,
    height INTEGER NOT NULL,
    submitted REAL NOT NULL,
    started REAL,
    finished REAL,
    calibration TEXT,                  -- JSON, when solved
    error TEXT
)
"""

FINISHED = ("success", "failure")


class JobTable:
    def __init__(self, path):
        self.path = path
        with self._connect() as db:
            db.execute(SCHEMA)
            db.execute("UPDATE jobs SET state = 'queued', started = NULL WHERE state = 'solving'")

    def _connect(self):
        db = sqlite3.connect(self.path, timeout=30.0, isolation_level=None)
        db.row_factory = sqlite3.Row
        db.execute("PRAGMA journal_mode=WAL")
        return db

    def add(self, input_name, input_kind, original_filename, settings, width, height):
        """A new queued job; returns its number."""
        with self._connect() as db:
            cursor = db.execute(
                "INSERT INTO jobs (state, input_name, input_kind, original_filename, settings, width, height,"
                " submitted) VALUES ('queued', ?, ?, ?, ?, ?, ?, ?)",
                (input_name, input_kind, original_filename, json.dumps(settings), width, height, time.time()))
            return cursor.lastrowid

    def get(self, job_id):
        """The job's row as a dict, or None."""
        with self._connect() as db:
            row = db.execute("SELECT * FROM jobs WHERE id = ?", (job_id,)).fetchone()
        return _as_dict(row)

    def unfinished_count(self):
        with self._connect() as db:
            return db.execute("SELECT COUNT(*) FROM jobs WHERE state IN ('queued', 'solving')").fetchone()[0]

    def take_queued(self, limit):
        """Marks up to `limit` queued jobs, oldest first, as solving and returns them."""
        with self._connect() as db:
            db.execute("BEGIN IMMEDIATE")
            rows = db.execute("SELECT * FROM jobs WHERE state = 'queued' ORDER BY id LIMIT ?", (limit,)).fetchall()
            now = time.time()
            for row in rows:
                db.execute("UPDATE jobs SET state = 'solving', started = ? WHERE id = ?", (now, row["id"]))
            db.execute("COMMIT")
        return [_as_dict(row) for row in rows]

    def requeue(self, job_id):
        with self._connect() as db:
            db.execute("UPDATE jobs SET state = 'queued', started = NULL WHERE id = ?", (job_id,))

    def finish(self, job_id, calibration, error):
        """Records the outcome: success with a calibration, else failure with the reason."""
        state = "success" if calibration is not None else "failure"
        with self._connect() as db:
            db.execute("UPDATE jobs SET state = ?, finished = ?, calibration = ?, error = ? WHERE id = ?",
                       (state, time.time(), None if calibration is None else json.dumps(calibration), error,
                        job_id))

    def recent(self, limit=20):
        with self._connect() as db:
            rows = db.execute("SELECT * FROM jobs ORDER BY id DESC LIMIT ?", (limit,)).fetchall()
        return [_as_dict(row) for row in rows]


def _as_dict(row):
    if row is None:
        return None
    out = dict(row)
    out["settings"] = json.loads(out["settings"])
    out["calibration"] = json.loads(out["calibration"]) if out["calibration"] else None
    return out
