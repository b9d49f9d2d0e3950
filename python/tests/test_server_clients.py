"""Real clients against vesquin-server: astroquery's AstrometryNet solving a real frame of
../shared/real by image upload and by source list, compared with the command line's
solution, and the page driven in headless Chromium."""

import math
import os
import re
import shutil
import subprocess
import tempfile
import time

import numpy as np
import pytest

pytest.importorskip("requests")
pytest.importorskip("starlette")
fits = pytest.importorskip("astropy.io.fits")
from astropy.wcs import WCS  # noqa: E402

from conftest import TYCHO2, _tool  # noqa: E402
from running_server import RunningServer  # noqa: E402

REAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "real")
REAL_FRAME = "cedar_test_5mp_e50ms"
REAL_CENTRE = (303.77, -1.29)   # degrees; the frame is 11 x 8 degrees
REAL_REGION_RADIUS = 9.0
SAME_SOLVE_ARCSEC = 0.5         # the server's and the command line's solve of the same pixels
SOURCE_LIST_ARCSEC = 6.0        # a fifth of a 31"/px pixel: the source list is detected again


@pytest.fixture(scope="module")
def real_frame():
    path = os.path.join(REAL, REAL_FRAME + ".fits")
    if not os.path.exists(path):
        pytest.skip("%s is missing (../shared/real beside the repository)" % path)
    return path


@pytest.fixture(scope="module")
def real_catalogue(tmp_path_factory, real_frame):
    source = os.environ.get("VESQUIN_TYCHO2", TYCHO2)
    if not os.path.exists(source):
        pytest.skip("%s is missing" % source)
    folder = tmp_path_factory.mktemp("real_catalogue")
    subprocess.run([_tool("VESQUIN_CATALOGUE_EXE"), "--input", source, "--out", str(folder), "--region",
                    str(REAL_CENTRE[0]), str(REAL_CENTRE[1]), str(REAL_REGION_RADIUS)], check=True,
                   capture_output=True)
    return str(folder)


@pytest.fixture(scope="module")
def command_line(real_frame, real_catalogue, tmp_path_factory):
    """The command line's solution of the real frame (a WCS) and its final star list (0-based)."""
    folder = tmp_path_factory.mktemp("command_line")
    new_fits, stars = folder / "new.fits", folder / "stars.txt"
    run = subprocess.run([_tool("VESQUIN_EXE"), "--fits", real_frame, "-d", real_catalogue, "--new-fits",
                          str(new_fits), "--stars-out", str(stars)], capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    with fits.open(new_fits) as hdus:
        wcs = WCS(hdus[0].header)
        size = (hdus[0].header["NAXIS1"], hdus[0].header["NAXIS2"])
    xy = np.loadtxt(stars, delimiter=",", ndmin=2)
    return wcs, size, xy[:, 0], xy[:, 1]


@pytest.fixture(scope="module")
def server(real_catalogue, tmp_path_factory):
    with RunningServer(real_catalogue, tmp_path_factory.mktemp("server") / "data", "--workers", "2") as running:
        yield running


@pytest.fixture
def client(server):
    from astroquery.astrometry_net import AstrometryNetClass
    client = AstrometryNetClass()
    # The server's address: per client as here, or for every client in astropy's
    # configuration (astroquery.cfg, [astrometry_net] server = http://127.0.0.1:PORT).
    client.URL = server.url
    client.API_URL = server.url + "/api"
    client.api_key = "any key"
    return client


def worst_miss_arcsec(header, reference, size):
    """The largest sky distance between two WCS over an 11 x 11 grid of the image."""
    header = header.copy()
    header["NAXIS"], header["NAXIS1"], header["NAXIS2"] = 2, size[0], size[1]
    ours = WCS(header)
    gx, gy = np.meshgrid(np.linspace(0, size[0] - 1, 11), np.linspace(0, size[1] - 1, 11))
    a = np.radians(ours.all_pix2world(gx.ravel(), gy.ravel(), 0))
    b = np.radians(reference.all_pix2world(gx.ravel(), gy.ravel(), 0))
    cos_d = np.sin(a[1]) * np.sin(b[1]) + np.cos(a[1]) * np.cos(b[1]) * np.cos(a[0] - b[0])
    return float(np.degrees(np.arccos(np.clip(cos_d, -1, 1))).max() * 3600)


def test_astroquery_image_upload_matches_the_command_line(client, real_frame, command_line):
    reference, size, _, _ = command_line
    header = client.solve_from_image(real_frame, force_image_upload=True, solve_timeout=120)
    assert header, "astroquery reports the job as failed"
    miss = worst_miss_arcsec(header, reference, size)
    assert miss < SAME_SOLVE_ARCSEC, "worst miss %.3f arcsec" % miss


def test_astroquery_source_list_matches_the_command_line(client, command_line, server):
    reference, size, x, y = command_line
    # nova's source lists are 1-based (FITS pixel convention), brightest first.
    header = client.solve_from_source_list(x + 1, y + 1, size[0], size[1], solve_timeout=120,
                                           scale_units="arcsecperpix", scale_lower=29.0, scale_upper=33.0)
    assert header, "astroquery reports the job as failed"
    miss = worst_miss_arcsec(header, reference, size)
    assert miss < SOURCE_LIST_ARCSEC, "worst miss %.3f arcsec" % miss


CHROMIUM_FLAGS = ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync")


@pytest.fixture
def browser():
    webdriver = pytest.importorskip("selenium.webdriver")
    if not shutil.which("chromedriver") or not (shutil.which("chromium") or os.path.exists("/usr/bin/chromium")):
        pytest.skip("chromium and chromium-driver are not installed")
    profile = tempfile.mkdtemp(prefix="vesquin-chromium-")
    options = webdriver.ChromeOptions()
    for flag in CHROMIUM_FLAGS:
        options.add_argument(flag)
    options.add_argument("--user-data-dir=" + profile)
    options.binary_location = "/usr/bin/chromium"
    from selenium.webdriver.chrome.service import Service
    driver = webdriver.Chrome(service=Service(executable_path=shutil.which("chromedriver")), options=options)
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def test_page_uploads_and_shows_the_solution(browser, server, real_frame, command_line):
    from selenium.webdriver.common.by import By
    reference, size, _, _ = command_line
    browser.get(server.url + "/")
    browser.find_element(By.ID, "file-input").send_keys(os.path.abspath(real_frame))
    browser.find_element(By.ID, "scale-lower").send_keys("29")
    browser.find_element(By.ID, "scale-upper").send_keys("33")
    browser.find_element(By.ID, "solve-button").click()
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and browser.find_element(By.ID, "result").get_attribute("hidden"):
        assert "error" not in (browser.find_element(By.ID, "status").get_attribute("class") or ""), \
            browser.find_element(By.ID, "status").text
        time.sleep(0.2)
    centre_text = browser.find_element(By.ID, "centre").text
    ra, dec = reference.all_pix2world([[(size[0] - 1) / 2, (size[1] - 1) / 2]], 0)[0]
    shown = re.match(r"RA (\S+)°, Dec (\S+)°", centre_text)
    assert shown, centre_text
    assert float(shown.group(1)) == pytest.approx(ra, abs=1e-4) and float(shown.group(2)) == pytest.approx(dec, abs=1e-4)
    assert "arcsec per pixel" in browser.find_element(By.ID, "scale").text
    assert browser.find_element(By.ID, "rotation").text.endswith("east of north, parity -1")
    picture = browser.find_element(By.ID, "annotated")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not browser.execute_script(
            "return arguments[0].complete && arguments[0].naturalWidth", picture):
        time.sleep(0.2)
    assert browser.execute_script("return arguments[0].naturalWidth", picture) > 0
    assert re.search(r"/wcs_file/\d+$", browser.find_element(By.ID, "wcs-link").get_attribute("href"))


def test_calibration_agrees_with_astrometry_net_on_the_real_frame(server, real_frame):
    """orientation, parity, pixscale and centre against the manifest's figures, which are
    astrometry.net's (wcsinfo of its solution of the frame)."""
    import csv
    import json
    import requests
    with open(os.path.join(REAL, "manifest.csv")) as stream:
        truth = next(row for row in csv.DictReader(stream) if row["name"] == REAL_FRAME)
    session = requests.post(server.url + "/api/login", data={"request-json": json.dumps({"apikey": "k"})}).json()
    with open(real_frame, "rb") as stream:
        job = requests.post(server.url + "/api/upload",
                            data={"request-json": json.dumps({"session": session["session"]})},
                            files={"file": ("frame.fits", stream)}).json()["subid"]
    deadline = time.monotonic() + 120
    while requests.get("%s/api/jobs/%d" % (server.url, job)).json()["status"] not in ("success", "failure"):
        assert time.monotonic() < deadline
        time.sleep(0.2)
    cal = requests.get("%s/api/jobs/%d/calibration" % (server.url, job)).json()
    assert cal["orientation"] == pytest.approx(float(truth["rotation_deg"]), abs=0.1)
    assert cal["parity"] == float(truth["parity"])
    assert cal["pixscale"] == pytest.approx(float(truth["scale_arcsec_px"]), rel=2e-3)
    ra, dec = float(truth["ra_deg"]), float(truth["dec_deg"])
    miss = math.degrees(math.acos(min(1.0, math.sin(math.radians(dec)) * math.sin(math.radians(cal["dec"]))
                                      + math.cos(math.radians(dec)) * math.cos(math.radians(cal["dec"]))
                                      * math.cos(math.radians(ra - cal["ra"]))))) * 3600
    assert miss < float(truth["scale_arcsec_px"]), "centre %.1f arcsec from astrometry.net's" % miss
