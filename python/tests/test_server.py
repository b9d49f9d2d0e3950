"""vesquin-server's nova protocol, job table and upload checks, on a frame rendered from the
region catalogue with a known pointing (conftest's `frame`: RA 84.2, Dec 10.3, 12"/px,
640 x 480, rotated 25 degrees)."""

import gzip
import hashlib
import io
import json
import math
import os
import struct
import subprocess
import sys
import time
import zlib

import numpy as np
import pytest

requests = pytest.importorskip("requests")
pytest.importorskip("starlette")
pytest.importorskip("uvicorn")
pytest.importorskip("multipart")
pytest.importorskip("PIL")
fits = pytest.importorskip("astropy.io.fits")
from astropy.wcs import WCS  # noqa: E402

from conftest import SCALE, SIZE  # noqa: E402
from running_server import RunningServer  # noqa: E402

TRUTH = (84.2, 10.3)
CENTRE_TOLERANCE_ARCSEC = 2 * SCALE  # two pixels, as the package's own tests allow


def angle_arcsec(a, b):
    ra1, dec1, ra2, dec2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    c = math.sin(dec1) * math.sin(dec2) + math.cos(dec1) * math.cos(dec2) * math.cos(ra1 - ra2)
    return math.degrees(math.acos(min(1.0, c))) * 3600


def call(server, path, settings, files=None, expect=200):
    reply = requests.post(server.url + path, data={"request-json": json.dumps(settings)}, files=files, timeout=60)
    assert reply.status_code == expect, reply.text
    return reply.json()


def login(server, key="anything"):
    return call(server, "/api/login", {"apikey": key})["session"]


def wait_for(server, job_id, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        status = requests.get("%s/api/jobs/%d" % (server.url, job_id), timeout=10).json()["status"]
        if status in ("success", "failure"):
            return status
        time.sleep(0.2)
    raise AssertionError("job %d not finished within %d s" % (job_id, timeout))


def upload(server, session, path, settings=None, name=None, expect=200):
    with open(path, "rb") as stream:
        return call(server, "/api/upload", dict(settings or {}, session=session),
                    files={"file": (name or os.path.basename(path), stream)}, expect=expect)


def stored_inputs(data):
    return sorted(os.listdir(os.path.join(data, "uploads")))


@pytest.fixture(scope="module")
def server(catalogue_dir, tmp_path_factory):
    with RunningServer(catalogue_dir, tmp_path_factory.mktemp("server") / "data", "--workers", "2") as running:
        yield running


def test_upload_solves_with_nova_replies_and_result_files(server, frame, tmp_path):
    session = login(server)
    reply = upload(server, session, frame)
    with open(frame, "rb") as stream:
        assert reply["status"] == "success" and reply["hash"] == hashlib.sha1(stream.read()).hexdigest()
    job = reply["subid"]
    assert wait_for(server, job) == "success"

    submission = requests.get("%s/api/submissions/%d" % (server.url, job)).json()
    assert submission["jobs"] == [job] and submission["job_calibrations"] == [[job, job]]
    assert submission["processing_finished"] != "None"
    # nova's routes answer with and without a trailing slash, to GET and POST.
    calibration = requests.get("%s/api/jobs/%d/calibration/" % (server.url, job)).json()
    assert requests.post("%s/api/jobs/%d/calibration" % (server.url, job)).json() == calibration
    info = requests.get("%s/api/jobs/%d/info/" % (server.url, job)).json()
    assert info["status"] == "success" and info["original_filename"] == "frame.fits"
    assert info["calibration"]["ra"] == calibration["ra"]

    assert angle_arcsec((calibration["ra"], calibration["dec"]), TRUTH) < CENTRE_TOLERANCE_ARCSEC
    assert calibration["pixscale"] == pytest.approx(SCALE, rel=1e-3)
    assert calibration["width_arcsec"] == pytest.approx(SCALE * SIZE[0], rel=1e-3)
    assert calibration["height_arcsec"] == pytest.approx(SCALE * SIZE[1], rel=1e-3)
    assert calibration["radius"] == pytest.approx(math.hypot(*SIZE) / 2 * SCALE / 3600, rel=1e-3)

    # The .wcs file is a FITS header (astroquery parses its text); the new FITS file is the
    # image with those cards; both put the frame's centre where the calibration says.
    wcs_text = requests.get("%s/wcs_file/%d" % (server.url, job)).content
    header = fits.Header.fromstring(wcs_text.decode("ascii"))
    assert (header["IMAGEW"], header["IMAGEH"]) == SIZE
    header["NAXIS"], header["NAXIS1"], header["NAXIS2"] = 2, SIZE[0], SIZE[1]
    centre = WCS(header).all_pix2world([[(SIZE[0] - 1) / 2, (SIZE[1] - 1) / 2]], 0)[0]
    assert angle_arcsec(centre, (calibration["ra"], calibration["dec"])) < 0.01
    new_path = tmp_path / "new.fits"
    new_path.write_bytes(requests.get("%s/new_fits_file/%d" % (server.url, job)).content)
    with fits.open(new_path) as new, fits.open(frame) as old:
        np.testing.assert_array_equal(new[0].data, old[0].data)
        assert new[0].header["CRVAL1"] == header["CRVAL1"]
    from PIL import Image
    picture = Image.open(io.BytesIO(requests.get("%s/annotated_display/%d" % (server.url, job)).content))
    assert picture.size == SIZE and picture.format == "PNG"


def test_hints_reach_the_solver_and_bad_ones_are_refused(server, frame):
    session = login(server)
    width_deg = SCALE * SIZE[0] / 3600
    cases = [  # nova's ways of giving a scale and a position
        {"scale_units": "arcsecperpix", "scale_lower": SCALE * 0.95, "scale_upper": SCALE * 1.05},
        {"scale_units": "degwidth", "scale_type": "ev", "scale_est": width_deg, "scale_err": 5},
        {"center_ra": TRUTH[0] + 0.3, "center_dec": TRUTH[1] - 0.2, "radius": 2, "downsample_factor": 2,
         "parity": 2},
    ]
    jobs = [upload(server, session, frame, settings)["subid"] for settings in cases]
    for job in jobs:
        assert wait_for(server, job) == "success"
        cal = requests.get("%s/api/jobs/%d/calibration" % (server.url, job)).json()
        assert angle_arcsec((cal["ra"], cal["dec"]), TRUTH) < CENTRE_TOLERANCE_ARCSEC
    # A search area far from the frame: the hint is used, so the job fails.
    far = upload(server, session, frame, {"center_ra": 250.0, "center_dec": -60.0, "radius": 1})["subid"]
    assert wait_for(server, far) == "failure"
    assert "calibration" not in requests.get("%s/api/jobs/%d/calibration" % (server.url, far)).json()
    before = stored_inputs(server.data)
    for bad in ({"scale_units": "furlongs", "scale_lower": 1}, {"center_ra": 10}, {"center_dec": 95, "center_ra": 1},
                {"scale_lower": "wide"}, {"parity": 7}, {"downsample_factor": 1000}):
        assert upload(server, session, frame, bad, expect=422)["status"] == "error"
    assert stored_inputs(server.data) == before


def test_sessions_and_keys(catalogue_dir, tmp_path, frame):
    with RunningServer(catalogue_dir, tmp_path / "data", "--api-key", "s3cret", "--workers", "1") as keyed:
        assert call(keyed, "/api/login", {"apikey": "wrong"}, expect=401)["errormessage"] == "bad apikey"
        session = login(keyed, "s3cret")
        for forged in ("", "0" * 64, session[:-1] + ("0" if session[-1] != "0" else "1")):
            assert "no session" in upload(keyed, forged, frame, expect=401)["errormessage"]
        assert call(keyed, "/api/upload", {"session": session}, expect=400)["errormessage"] == "no file part in the upload"
        assert requests.post(keyed.url + "/api/login", data={}).json()["errormessage"] == "no json"
        keyed.stop()
        # Sessions survive a restart, like the jobs.
        keyed.start()
        job = upload(keyed, session, frame)["subid"]
        assert wait_for(keyed, job) == "success"
    # Off the loopback address the server refuses to start without a key.
    refused = subprocess.run([sys.executable, "-m", "vesquin.server", "--catalogue", catalogue_dir, "--data",
                              str(tmp_path / "open"), "--host", "0.0.0.0"], capture_output=True, text=True)
    assert refused.returncode == 2 and "--api-key" in refused.stderr
    assert not (tmp_path / "open").exists()


def png_bomb(width, height):
    """A small PNG whose header declares width x height pixels (its one row of data is all)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\x00" * (width + 1))) + chunk(b"IEND", b""))


def fits_gz_bomb(side):
    """A gzipped FITS file declaring side x side 8-bit pixels, of which a few blocks exist."""
    cards = ["SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   =                    2",
             "NAXIS1  = %20d" % side, "NAXIS2  = %20d" % side, "END"]
    header = "".join(card.ljust(80) for card in cards).ljust(2880).encode()
    return gzip.compress(header + bytes(2880 * 4))


def test_hostile_uploads_get_errors_and_leave_nothing(catalogue_dir, tmp_path, frame):
    data = tmp_path / "data"
    with RunningServer(catalogue_dir, data, "--max-upload-mb", "1", "--max-megapixels", "4", "--max-queue", "1",
                       "--workers", "1") as server:
        session = login(server)
        cases = [  # name, content, HTTP status, words of the message
            ("notes.fits", b"this is not an image\n" * 100, 422, "not an image"),
            ("bomb.png", png_bomb(40000, 40000), 413, "pixels"),
            ("bomb.fits.gz", fits_gz_bomb(100000), 413, "pixels"),
            ("cut.png", png_bomb(100, 100)[:20], 422, "not a readable picture"),
            ("huge.fits", os.urandom(2 * 1024 * 1024), 413, "larger than"),
        ]
        for name, content, status, words in cases:
            reply = requests.post(server.url + "/api/upload", data={"request-json": json.dumps({"session": session})},
                                  files={"file": (name, content)})
            assert reply.status_code == status, (name, reply.text)
            assert words in reply.json()["errormessage"], (name, reply.text)
        assert stored_inputs(data) == []
        assert requests.get(server.url + "/api/jobs/1").status_code == 404

        # A path as the file name is only a name: the file is stored under a generated one.
        job = upload(server, session, frame, name="../../../../tmp/evil.fits")["subid"]
        stored = stored_inputs(data)
        assert len(stored) == 1 and stored[0].endswith(".upload") and "evil" not in stored[0]
        assert requests.get("%s/api/jobs/%d/info" % (server.url, job)).json()["original_filename"] == "evil.fits"
        # The queue holds one unfinished job.
        busy = upload(server, session, frame, expect=503)
        assert "queue is full" in busy["errormessage"]
        assert wait_for(server, job) == "success"
        # No way out of the data folder through a URL.
        for path in ("/wcs_file/..%2Fjobs.sqlite", "/wcs_file/1/../../jobs.sqlite", "/new_fits_file/-1",
                     "/annotated_display/%d%%2F..%%2F..%%2Fsession.key" % job, "/api/jobs/99/info"):
            reply = requests.get(server.url + path)
            assert reply.status_code == 404, path
            assert b"SQLite" not in reply.content
        assert not any(name.endswith(".tmp") for _, _, names in os.walk(data) for name in names)


def test_restart_mid_queue_finishes_every_job(catalogue_dir, tmp_path, frame):
    data = tmp_path / "data"
    server = RunningServer(catalogue_dir, data, "--workers", "1").start()
    try:
        session = login(server)
        jobs = [upload(server, session, frame)["subid"] for _ in range(6)]
        statuses = [requests.get("%s/api/jobs/%d" % (server.url, j)).json()["status"] for j in jobs]
        assert "processing" in statuses  # queued jobs were waiting when the server died
        server.stop(kill=True)
        server.start()
        assert [wait_for(server, j) for j in jobs] == ["success"] * len(jobs)
        finished = [requests.get("%s/api/submissions/%d" % (server.url, j)).json()["processing_finished"]
                    for j in jobs]
        assert "None" not in finished
    finally:
        server.stop()
