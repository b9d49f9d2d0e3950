"""One pipeline under both front ends: the command line and vesquin.solve give the same
solution, the same star pairs of the fit and the same WCS cards, for every image kind."""

import csv
import gzip
import json
import shutil
import struct
import subprocess
import zlib

import numpy as np
import pytest

astropy = pytest.importorskip("astropy")
from astropy.io import fits  # noqa: E402

import vesquin  # noqa: E402
from conftest import CENTRE, render  # noqa: E402


@pytest.fixture(scope="module")
def catalogue(catalogue_dir):
    return vesquin.Catalogue(catalogue_dir)


def cli_solve(exe, image, catalogue_dir, tmp_path, *extra):
    """The command line's JSON report, matches and -sip .wcs cards for one image."""
    out = tmp_path / "cli"
    out.mkdir(parents=True, exist_ok=True)
    native = subprocess.run([exe, "--fits", image, "-d", catalogue_dir, "--json", str(out / "r.json"),
                             "--matches", str(out / "m.csv"), *extra], capture_output=True, text=True)
    assert native.returncode in (0, 1), native.stderr
    report = json.loads((out / "r.json").read_text())
    with open(out / "m.csv") if report["ok"] else open(__file__) as f:
        rows = list(csv.DictReader(f)) if report["ok"] else []
    legacy = subprocess.run([exe, "-f", image, "-d", catalogue_dir, "-sip", "-z", "1", "-o", str(out / "l"), *extra],
                            capture_output=True, text=True)
    cards = []
    if legacy.returncode == 0:
        raw = (out / "l.wcs").read_bytes().decode("ascii")
        cards = [raw[i:i + 80] for i in range(0, len(raw), 80)]
    return report, rows, cards


def assert_same(result, report, rows, cards):
    # Every report key but the times, to the last bit (the JSON carries every digit).
    fields = {k: v for k, v in result.fields.items() if not k.startswith("t_")}
    assert fields == {k: v for k, v in report.items() if k != "wcs" and not k.startswith("t_")}
    assert list(result.fields) + (["wcs"] if result.ok else []) == list(report)
    if not result.ok:
        return
    # The star pairs of the fit: as many as matched, in the same order, the same numbers.
    m = result.matched_stars
    assert len(m) == len(rows) == result.matched
    for star, row in zip(m, rows):
        assert (star.image_x, star.image_y, star.ra, star.dec, star.residual_arcsec) == tuple(
            float(row[k]) for k in ("x", "y", "ra", "dec", "residual_arcsec"))
        assert "%.3f" % star.mag == row["mag"]
    # The WCS cards: the legacy -sip .wcs file ends with the very cards of the result (the
    # recorded command lines aside).
    mine = [c for c in result.wcs_cards if not c.startswith(("COMMENT", "HISTORY"))]
    theirs = [c for c in cards if c[:8].strip() in {m[:8].strip() for m in mine}]
    assert theirs == mine


@pytest.mark.parametrize("index", [0, 3, 8])
def test_both_front_ends_solve_alike(exe, catalogue, catalogue_dir, frames, tmp_path, index):
    # Frames at offsets and rotations, one of them mirrored (3).
    image = frames[index]
    result = vesquin.solve(image, catalogue)
    assert result.ok
    assert_same(result, *cli_solve(exe, image, catalogue_dir, tmp_path))


def test_both_front_ends_agree_when_unsolved(exe, catalogue, catalogue_dir, tmp_path):
    # Stars at random places: detected, searched, and matched by no sky.
    rng = np.random.default_rng(3)
    image = rng.normal(1000, 10, (480, 640))
    yy, xx = np.mgrid[0:480, 0:640]
    for x, y, flux in zip(rng.uniform(20, 620, 80), rng.uniform(20, 460, 80), rng.uniform(500, 5000, 80)):
        image += flux * np.exp(-((xx - x) ** 2 + (yy - y) ** 2) / (2 * 1.5 ** 2))
    path = str(tmp_path / "random.fits")
    fits.PrimaryHDU(image.astype(np.float32)).writeto(path)
    result = vesquin.solve(path, catalogue)
    report, _, _ = cli_solve(exe, path, catalogue_dir, tmp_path)
    assert not result.ok and not report["ok"]
    assert {k: v for k, v in result.fields.items() if not k.startswith("t_")} == {
        k: v for k, v in report.items() if not k.startswith("t_")}


def write_png16(path, pixels):
    """A 16-bit grey PNG, row 0 at the top, written with zlib alone."""
    height, width = pixels.shape
    rows = b"".join(b"\0" + row.astype(">u2").tobytes() for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 0, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def image_kinds(frame, folder):
    data = fits.getdata(frame)
    header = fits.getheader(frame)
    gz = folder / "frame.fits.gz"
    with open(frame, "rb") as src, gzip.open(gz, "wb") as dst:
        shutil.copyfileobj(src, dst)
    fz = folder / "frame.fz"
    fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(data, header, compression_type="RICE_1")]).writeto(fz)
    ext = folder / "extension.fits"
    fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(data, header)]).writeto(ext)
    png = folder / "frame.png"
    write_png16(png, data)  # the FITS rows in file order: row 0 first, as a picture reads
    return {"gzip": str(gz), "tile-compressed": str(fz), "extension": str(ext), "png": str(png)}


def test_every_image_kind_the_command_line_reads(exe, catalogue, catalogue_dir, sky, tmp_path):
    frame = render(sky, tmp_path / "frame.fits", CENTRE[0] + 0.4, CENTRE[1] - 0.3, rot=10.0, seed=21)
    expected = vesquin.solve(frame, catalogue)
    assert expected.ok
    for kind, path in image_kinds(frame, tmp_path).items():
        result = vesquin.solve(path, catalogue)
        assert result.ok, kind
        assert abs(result.ra - expected.ra) < 1e-4 and abs(result.dec - expected.dec) < 1e-4, kind
        assert_same(result, *cli_solve(exe, path, catalogue_dir, tmp_path / kind))
