"""solve_many on a local Dask cluster of two worker processes, and python3 -m vesquin.batch."""

import csv
import json
import os
import shutil
import subprocess
import sys
import time

import pytest

pytest.importorskip("dask.distributed")
from dask.distributed import Client, LocalCluster  # noqa: E402

import vesquin  # noqa: E402
from vesquin.distributed import FrameFailure, solve_many  # noqa: E402
from conftest import run_native, stable_report  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    with Client(cluster) as c:
        yield c
    cluster.close()


def test_solve_many_equals_the_command_line(client, exe, catalogue_dir, frames, tmp_path):
    missing = str(tmp_path / "missing.fits")
    summary = tmp_path / "summary.jsonl"
    streamed = []
    results = solve_many(frames + [missing], catalogue_dir, client=client, summary=str(summary),
                         on_result=streamed.append)
    assert len(results) == len(frames) + 1 and streamed == results
    by_source = {r.source: r for r in results}
    failure = by_source[missing]
    assert isinstance(failure, FrameFailure) and failure.code == 16 and "cannot open" in failure.message
    for path in frames:
        code, report = run_native(exe, path, catalogue_dir)
        result = by_source[path]
        assert result.code == code, path
        assert stable_report(result.report) == stable_report(report), path
    assert sum(r.ok for r in results) >= len(frames) - 2
    lines = [json.loads(line) for line in summary.read_text().splitlines()]
    assert [line["source"] for line in lines] == [r.source for r in results]
    solved = [line for line in lines if line["ok"]]
    assert all("ra" in line and "cx" in line for line in solved)
    assert next(line for line in lines if line["source"] == missing)["code"] == 16
    # The workers opened the catalogue once each, and kept it.
    opened = client.run(lambda: list(__import__("vesquin.distributed").distributed._catalogues))
    assert all(v in ([], [os.path.abspath(catalogue_dir)]) for v in opened.values())


def test_csv_summary_and_hints(client, catalogue_dir, frames, tmp_path):
    summary = tmp_path / "summary.csv"
    results = solve_many(frames[:4], catalogue_dir, client=client, summary=str(summary), scale=12.0)
    rows = list(csv.DictReader(summary.open()))
    assert len(rows) == 4 and set(rows[0]) == set(vesquin.distributed.SUMMARY_COLUMNS)
    for row, result in zip(rows, results):
        assert row["source"] == result.source and int(row["code"]) == result.code
        if result.ok:
            assert float(row["ra"]) == result.ra
    with pytest.raises(TypeError):
        solve_many(frames[:1], catalogue_dir, client=client, fov=3)


def test_batch_command(catalogue_dir, frames, tmp_path):
    # A few frames: starting a cluster in a new process costs more than solving them.
    summary = tmp_path / "batch.jsonl"
    folder = tmp_path / "night"
    folder.mkdir()
    for path in frames[:3]:
        os.symlink(path, folder / os.path.basename(path))
    (folder / "notes.txt").write_text("not a frame")
    frames = frames[:3]
    env = dict(os.environ)
    proc = subprocess.run([sys.executable, "-m", "vesquin.batch", "--scheduler", "local", "--workers", "2",
                           "-d", catalogue_dir, "-o", str(summary), "-q", str(folder), str(tmp_path / "absent.fits")],
                          capture_output=True, text=True, env=env, timeout=300)
    lines = [json.loads(line) for line in summary.read_text().splitlines()]
    assert len(lines) == len(frames) + 1
    assert proc.returncode == 1  # the absent file is not solved
    assert "of %d frames solved" % (len(frames) + 1) in proc.stderr
    (tmp_path / "empty").mkdir()
    usage = subprocess.run([sys.executable, "-m", "vesquin.batch", "--scheduler", "local", "-d", catalogue_dir,
                            str(tmp_path / "empty")], capture_output=True, text=True, cwd=tmp_path)
    assert usage.returncode == 2 and "no image files" in usage.stderr


def test_frames_in_tasks_of_several(client, catalogue_dir, frames, tmp_path):
    # A failing frame inside a task fails alone; the others of its task come back solved.
    missing = str(tmp_path / "missing.fits")
    paths = frames[:5] + [missing] + frames[5:7]
    one = {r.source: r for r in solve_many(paths, catalogue_dir, client=client, chunk=1)}
    three = {r.source: r for r in solve_many(paths, catalogue_dir, client=client, chunk=3)}
    assert set(three) == set(paths)
    assert isinstance(three[missing], FrameFailure) and three[missing].code == 16
    for path in paths[:5] + paths[6:]:
        assert three[path].code == one[path].code
        assert stable_report(three[path].report) == stable_report(one[path].report), path
    for bad in (0, -2, 1.5):
        with pytest.raises(ValueError):
            solve_many(frames[:1], catalogue_dir, client=client, chunk=bad)


def test_batch_on_a_separately_started_scheduler_and_worker(catalogue_dir, frames, tmp_path):
    # As on several machines: dask-scheduler and dask-worker started on their own, the batch
    # command given the scheduler's file.
    # Run by this interpreter, so that the worker imports the vesquin under test (installed
    # in a virtual environment, or the build tree's).
    scheduler = [sys.executable, "-m", "distributed.cli.dask_scheduler"]
    worker = [sys.executable, "-m", "distributed.cli.dask_worker"]
    env = dict(os.environ)
    env["DASK_DISTRIBUTED__WORKER__PROFILE__ENABLED"] = "False"
    address_file = tmp_path / "scheduler.json"
    processes = [subprocess.Popen(scheduler + ["--scheduler-file", str(address_file), "--host", "127.0.0.1",
                                   "--port", "0", "--dashboard-address", ":0"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        deadline = time.monotonic() + 60
        while not address_file.exists() and time.monotonic() < deadline:
            time.sleep(0.2)
        assert address_file.exists(), "dask-scheduler did not start"
        processes.append(subprocess.Popen(worker + ["--scheduler-file", str(address_file), "--nworkers", "1",
                                           "--nthreads", "1", "--no-dashboard"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        summary = tmp_path / "remote.csv"
        proc = subprocess.run([sys.executable, "-m", "vesquin.batch", "--scheduler", str(address_file),
                               "-d", catalogue_dir, "-o", str(summary), "-q"] + frames[:3],
                              capture_output=True, text=True, env=env, timeout=300)
        rows = list(csv.DictReader(summary.open()))
        assert sorted(row["source"] for row in rows) == sorted(frames[:3])
        assert proc.returncode == (0 if all(row["code"] == "0" for row in rows) else 1), proc.stderr
        assert sum(row["code"] == "0" for row in rows) >= 2
    finally:
        for p in reversed(processes):
            p.terminate()
        for p in processes:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()


def folder_of_every_kind(frames, folder):
    """Six frames, one of each kind the command line reads (names in mixed case), beside
    files that are no frames: what vesquin.image_files lists."""
    import gzip

    import numpy as np
    from astropy.io import fits
    from PIL import Image
    folder.mkdir()
    shutil.copy(frames[0], folder / "a.fits")
    with open(frames[1], "rb") as src, gzip.open(folder / "B.FITS.GZ", "wb") as dst:
        shutil.copyfileobj(src, dst)
    fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(fits.getdata(frames[2]), compression_type="RICE_1")]).writeto(
        folder / "c.fz")
    Image.fromarray(fits.getdata(frames[4]).astype(np.uint16)).save(folder / "d.TIFF")
    Image.fromarray(fits.getdata(frames[5]).astype(np.uint16)).save(folder / "e.png")
    shutil.copy(frames[6], folder / "f.Fit")
    for name in ("notes.txt", "old.wcs", "old.new", "x.fits.bz2"):
        (folder / name).write_text("not a frame")
    (folder / "sub.fits").mkdir()
    return sorted(str(folder / n) for n in ("a.fits", "B.FITS.GZ", "c.fz", "d.TIFF", "e.png", "f.Fit"))


def test_every_kind_in_a_folder_with_its_outputs(client, catalogue_dir, frames, tmp_path):
    from astropy.io import fits
    from astropy.wcs import WCS
    listed = folder_of_every_kind(frames, tmp_path / "night")
    assert vesquin.image_files(tmp_path / "night") == sorted(listed, key=os.fsencode)
    journal = tmp_path / "journal.jsonl"
    results = solve_many(tmp_path / "night", catalogue_dir, client=client, wcs=True, new_fits=True,
                         journal=journal, out_dir=tmp_path / "out")
    assert sorted(r.source for r in results) == sorted(listed) and all(r.ok for r in results)
    records = [json.loads(line) for line in journal.read_text().splitlines()]
    assert sorted(r["source"] for r in records) == sorted(listed)
    for result in results:
        # Each frame's files under its output base (a.fits -> a, B.FITS.GZ -> B.FITS).
        base = str(tmp_path / "out" / os.path.splitext(os.path.basename(result.source))[0])
        record = next(r for r in records if r["source"] == result.source)
        assert record["files"] == [base + ".new", base + ".wcs"] and record["ra"] == result.ra
        for path in (base + ".wcs", base + ".new"):
            header = fits.getheader(path)
            grid = [[0, 0], [320, 240], [639, 479]]
            assert (WCS(header).all_pix2world(grid, 0) == result.wcs.all_pix2world(grid, 0)).all(), path
        assert fits.getdata(base + ".new").shape == (480, 640)
    # Done: a second call solves nothing.
    skipped = []
    assert solve_many(tmp_path / "night", catalogue_dir, client=client, wcs=True, journal=journal,
                      out_dir=tmp_path / "out", on_skip=skipped.append) == []
    assert sorted(skipped) == sorted(listed)
    # A journal that lost them (the files were written, the run killed before journaling):
    # nothing is solved again, and the journal records every frame, as skipped.
    fresh = tmp_path / "fresh.jsonl"
    assert solve_many(tmp_path / "night", catalogue_dir, client=client, wcs=True, journal=fresh,
                      out_dir=tmp_path / "out") == []
    records = [json.loads(line) for line in fresh.read_text().splitlines()]
    assert sorted(r["source"] for r in records) == sorted(listed) and all(r["skipped"] for r in records)


def test_batch_resumes_after_a_kill(catalogue_dir, frames, tmp_path):
    import signal
    folder = tmp_path / "night"
    folder.mkdir()
    for path in frames:
        os.symlink(path, folder / os.path.basename(path))
    journal = tmp_path / "journal.jsonl"
    command = [sys.executable, "-m", "vesquin.batch", "--workers", "1", "-d", catalogue_dir, "-q", "--wcs",
               "--journal", str(journal), "-o", str(tmp_path / "summary.jsonl"), str(folder)]
    # The batch, its scheduler and its worker in a session of their own, killed at once
    # after the first frames are in the journal.
    first = subprocess.Popen(command, start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and first.poll() is None:
        if journal.exists() and journal.read_text().count("\n") >= 2:
            break
        time.sleep(0.02)
    os.killpg(first.pid, signal.SIGKILL)
    first.wait()
    before = [json.loads(line)["source"] for line in journal.read_text().splitlines()]
    assert 2 <= len(before) < len(frames), "the batch was not cut short"
    wcs_before = {f: os.stat(f).st_mtime_ns for f in glob_wcs(folder)}
    second = subprocess.run(command, capture_output=True, text=True, timeout=300)
    assert second.returncode == 0, second.stderr
    records = [json.loads(line) for line in journal.read_text().splitlines()]
    after = [r["source"] for r in records]
    # Every frame once: none solved twice, none left out.
    assert sorted(after) == sorted(str(folder / os.path.basename(p)) for p in frames)
    assert after[:len(before)] == before
    # A frame written but not yet journaled when the kill came counts as done too, and the
    # second run journals it as skipped.
    solved_again = [r for r in records[len(before):] if not r.get("skipped")]
    skipped = len(frames) - len(solved_again)
    assert "; %d skipped as done before" % skipped in second.stderr
    assert skipped >= len(before)
    for f, mtime in wcs_before.items():
        assert os.stat(f).st_mtime_ns == mtime, f  # not solved again


def glob_wcs(folder):
    return [os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".wcs")]
