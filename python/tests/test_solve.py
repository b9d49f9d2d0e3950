"""vesquin.Catalogue and vesquin.solve on rendered frames, against the command line."""

import math
import pickle
import subprocess
import threading

import numpy as np
import pytest

astropy = pytest.importorskip("astropy")
from astropy.io import fits  # noqa: E402
from astropy.wcs import WCS  # noqa: E402

import vesquin  # noqa: E402
from conftest import CENTRE, SCALE, render, run_native, stable_report  # noqa: E402


def sky_distance_deg(ra1, dec1, ra2, dec2):
    r = math.radians
    c = (math.sin(r(dec1)) * math.sin(r(dec2)) +
         math.cos(r(dec1)) * math.cos(r(dec2)) * math.cos(r(ra1 - ra2)))
    return math.degrees(math.acos(min(1.0, max(-1.0, c))))


@pytest.fixture(scope="module")
def catalogue(catalogue_dir):
    return vesquin.Catalogue(catalogue_dir)


def test_path_solve_equals_command_line_report(exe, catalogue, catalogue_dir, frame):
    code, report = run_native(exe, frame, catalogue_dir)
    assert code == 0
    result = vesquin.solve(frame, catalogue)
    assert result.ok and result.code == 0 and result.meaning == "solved"
    assert stable_report(result.report) == stable_report(report)
    # Every report key is an attribute, unrounded.
    for line in report.splitlines():
        key, text = line.split("=", 1)
        value = getattr(result, key)
        if key in ("cx", "cy"):
            assert value == [float(v) for v in text.split()]
        elif not key.startswith("t_"):
            assert float(text) == pytest.approx(value, abs=10 ** -(len(text.split(".")[-1]) - 1) if "." in text else 0)
    assert sky_distance_deg(result.ra, result.dec, 84.2, 10.3) < 2 * SCALE / 3600
    assert result.scale == pytest.approx(SCALE, rel=1e-3)
    assert len(result.star_list) == result.stars


def test_matched_stars_lie_on_the_image_stars(catalogue, frame):
    result = vesquin.solve(frame, catalogue)
    m = result.matched_stars
    # The star pairs of the final fit: as many as it matched, their misses its rms.
    assert len(m) == result.matched >= 20
    assert np.sqrt(np.mean(m.residual_arcsec ** 2)) == pytest.approx(result.rms, rel=1e-9)
    assert np.all(m.distance < 2.5)  # the pairing radius of the fit's last step
    assert np.all(np.isfinite(m.mag))
    # The WCS puts every matched catalogue star on its image star.
    x, y = result.to_wcs().all_world2pix(m.ra, m.dec, 0)
    assert np.all(np.hypot(x - m.image_x, y - m.image_y) < 2.0)


def test_astropy_wcs_equals_the_command_line_wcs_file(exe, catalogue, catalogue_dir, frame, tmp_path):
    base = str(tmp_path / "cli")
    proc = subprocess.run([exe, "-f", frame, "-d", catalogue_dir, "-sip", "-z", "1", "-o", base],
                          capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    cli = WCS(fits.Header.fromfile(base + ".wcs"))
    result = vesquin.solve(frame, catalogue)
    header = result.wcs_header()
    assert isinstance(header, fits.Header)
    mine = result.to_wcs()
    assert mine.sip is not None and cli.sip is not None
    assert np.array_equal(mine.wcs.crval, cli.wcs.crval)
    assert np.array_equal(mine.wcs.crpix, cli.wcs.crpix)
    assert np.array_equal(mine.wcs.cd, cli.wcs.cd)
    for part in ("a", "b", "ap", "bp"):
        assert np.array_equal(getattr(mine.sip, part), getattr(cli.sip, part))
    grid = np.array([[x, y] for x in (0, 320, 639) for y in (0, 240, 479)], dtype=float)
    assert np.array_equal(mine.all_pix2world(grid, 0), cli.all_pix2world(grid, 0))
    # Every WCS card of the file is in the header, with the same value.
    file_header = fits.Header.fromfile(base + ".wcs")
    for key in header:
        if key not in ("COMMENT", ""):
            assert header[key] == file_header[key], key


def test_wcs_header_is_a_dict_without_astropy(catalogue, frame, monkeypatch):
    import builtins
    real_import = builtins.__import__

    def no_astropy(name, *args, **kwargs):
        if name.startswith("astropy"):
            raise ImportError(name)
        return real_import(name, *args, **kwargs)

    result = vesquin.solve(frame, catalogue)
    monkeypatch.setattr(builtins, "__import__", no_astropy)
    cards = result.wcs_header()
    assert isinstance(cards, dict)
    assert cards["CTYPE1"] == "RA---TAN-SIP" and cards["A_ORDER"] == 3 and cards["PLTSOLVD"] is True
    assert cards["CRVAL1"] == pytest.approx(result.ra0, abs=1e-12)


# dtype, conversion of the rendered 16-bit pixels, whether the solution equals the file's exactly.
DTYPE_CASES = [
    ("uint16", lambda d: d, True),
    ("int32", lambda d: d.astype(np.int32), True),
    ("float32", lambda d: d.astype(np.float32), True),
    ("float64", lambda d: d.astype(np.float64), True),
    ("int16", lambda d: (d.astype(np.int32) - 32768).astype(np.int16), False),
    ("uint8", lambda d: np.clip((d.astype(np.int32) - 700) // 8, 0, 255).astype(np.uint8), False),
]


@pytest.mark.parametrize("dtype,convert,exact", DTYPE_CASES, ids=[c[0] for c in DTYPE_CASES])
def test_numpy_input_of_each_dtype(catalogue, frame, dtype, convert, exact):
    pixels = convert(fits.getdata(frame))
    assert pixels.dtype == np.dtype(dtype)
    result = vesquin.solve(pixels, catalogue)
    assert result.ok and result.source == "<array>"
    assert sky_distance_deg(result.ra, result.dec, 84.2, 10.3) < 2 * SCALE / 3600
    if exact:
        assert stable_report(result.report) == stable_report(vesquin.solve(frame, catalogue).report)


def test_big_endian_and_strided_arrays_solve_as_the_file(catalogue, frame):
    data = fits.getdata(frame)
    expected = stable_report(vesquin.solve(frame, catalogue).report)
    big = data.astype(">u2")
    strided = np.zeros((data.shape[0], data.shape[1] * 2), dtype=np.uint16)[:, ::2]
    strided[:] = data
    for pixels in (big, strided):
        assert stable_report(vesquin.solve(pixels, catalogue).report) == expected


def test_hints_scale_and_position(exe, catalogue, catalogue_dir, frame):
    blind = vesquin.solve(frame, catalogue)
    hinted = vesquin.solve(frame, catalogue, scale=SCALE)
    code, report = run_native(exe, frame, catalogue_dir, "--scale", repr(SCALE))
    assert code == 0 and stable_report(hinted.report) == stable_report(report)
    near = vesquin.solve(frame, catalogue, ra=84.0, dec=10.25, radius=2.0, scale=SCALE)
    for r in (hinted, near):
        assert r.ok and sky_distance_deg(r.ra, r.dec, blind.ra, blind.dec) < 1e-3
    # A search area far from the frame finds nothing.
    far = vesquin.solve(frame, catalogue, ra=200.0, dec=-40.0, radius=2.0)
    assert not far.ok and far.code == 1 and far.meaning == "no solution"
    with pytest.raises(AttributeError):
        far.ra


def test_position_hint_uses_the_local_index_like_the_command_line(exe, stars_only_dir, frame, tmp_path):
    catalogue = vesquin.Catalogue(stars_only_dir)
    assert not catalogue.has_quad_file
    result = vesquin.solve(frame, catalogue, ra=82.5, dec=10.25, radius=4.0, scale=SCALE)
    assert result.ok
    base = str(tmp_path / "local")
    proc = subprocess.run([exe, "-f", frame, "-d", stars_only_dir, "-z", "1", "-o", base, "-sip", "-r", "4",
                           "-ra", "5.5", "-spd", "100.25", "-fov", repr(SCALE * 480 / 3600)],
                          capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr + proc.stdout
    assert any("quads" in line.lower() for line in result.log), result.log
    # -fov gives the same scale hint up to rounding, so the solutions agree to rounding.
    cli = WCS(fits.Header.fromfile(base + ".wcs"))
    mine = result.to_wcs()
    assert np.allclose(mine.wcs.crval, cli.wcs.crval, rtol=0, atol=1e-9)
    assert np.allclose(mine.wcs.cd, cli.wcs.cd, rtol=1e-9, atol=0)
    assert sky_distance_deg(result.ra, result.dec, 84.2, 10.3) < 2 * SCALE / 3600
    # Without a position the catalogue cannot be searched at all.
    with pytest.raises(vesquin.CatalogueError) as error:
        vesquin.solve(frame, catalogue)
    assert error.value.code == 32 and "quad" in error.value.message


def test_binned_solve_refits_at_full_resolution(catalogue, frame):
    result = vesquin.solve(frame, catalogue, bin=2)
    assert result.ok and result.bin == 2
    assert sky_distance_deg(result.ra, result.dec, 84.2, 10.3) < 2 * SCALE / 3600


FAILURES = [
    ("missing file", lambda tmp: str(tmp / "absent.fits"), vesquin.ImageError, 16, "cannot open"),
    ("not FITS", lambda tmp: _write(tmp / "text.fits", b"hello" * 1000), vesquin.ImageError, 16, "truncated"),
    ("blank frame", lambda tmp: np.zeros((300, 400), np.uint16), vesquin.TooFewStarsError, 2, "Not enough stars"),
]


def _write(path, data):
    path.write_bytes(data)
    return str(path)


@pytest.mark.parametrize("name,make,error,code,text", FAILURES, ids=[f[0] for f in FAILURES])
def test_failures_raise_with_the_exit_code(catalogue, tmp_path, name, make, error, code, text):
    with pytest.raises(error) as caught:
        vesquin.solve(make(tmp_path), catalogue)
    e = caught.value
    assert isinstance(e, vesquin.VesquinError)
    assert e.code == code and e.meaning == vesquin.EXIT_MEANINGS[code]
    assert text.lower() in e.message.lower() and ("exit code %d" % code) in str(e)
    assert pickle.loads(pickle.dumps(e)).code == code


ARGUMENT_ERRORS = [
    ("3-D array", lambda: np.zeros((2, 300, 400), np.uint16), {}, ValueError),
    ("int64 array", lambda: np.zeros((300, 400), np.int64), {}, TypeError),
    ("bool array", lambda: np.zeros((300, 400), bool), {}, TypeError),
    ("ra without dec", lambda: np.zeros((300, 400), np.uint16), {"ra": 10.0, "radius": 1.0}, ValueError),
    ("position without radius", lambda: np.zeros((300, 400), np.uint16), {"ra": 10.0, "dec": 1.0}, ValueError),
    ("text scale", lambda: np.zeros((300, 400), np.uint16), {"scale": "big"}, TypeError),
]


@pytest.mark.parametrize("name,make,kwargs,error", ARGUMENT_ERRORS, ids=[a[0] for a in ARGUMENT_ERRORS])
def test_bad_arguments(catalogue, name, make, kwargs, error):
    with pytest.raises(error):
        vesquin.solve(make(), catalogue, **kwargs)


def test_catalogue_failures(tmp_path, catalogue_dir):
    with pytest.raises(vesquin.CatalogueError) as missing:
        vesquin.Catalogue(str(tmp_path / "nowhere"))
    assert missing.value.code == 32
    broken = tmp_path / "broken"
    broken.mkdir()
    (broken / "stars.bin").write_bytes(b"\0" * 100)
    with pytest.raises(vesquin.CatalogueError) as unreadable:
        vesquin.Catalogue(str(broken))
    assert unreadable.value.code == 33
    reopened = pickle.loads(pickle.dumps(vesquin.Catalogue(catalogue_dir)))
    assert reopened.path == catalogue_dir and reopened.has_quad_file


def test_result_pickles(catalogue, frame):
    result = vesquin.solve(frame, catalogue)
    copy = pickle.loads(pickle.dumps(result))
    assert copy.report == result.report and copy.ra == result.ra
    assert np.array_equal(copy.star_list.x, result.star_list.x)


def test_concurrent_solves_share_the_catalogue_and_agree(catalogue, frame, sky, tmp_path):
    # The GIL is released while solving, so these threads solve at the same time.
    other = render(sky, tmp_path / "other.fits", CENTRE[0] - 1.5, CENTRE[1] + 1.0, rot=-40.0, seed=9)
    paths = [frame, other] * 3
    serial = [stable_report(vesquin.solve(p, catalogue, threads=1).report) for p in paths]
    reports = [None] * len(paths)

    def work(i):
        reports[i] = stable_report(vesquin.solve(paths[i], catalogue, threads=1).report)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(paths))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert reports == serial
    # The thread count never changes the result.
    assert stable_report(vesquin.solve(frame, catalogue, threads=2).report) == serial[0]
